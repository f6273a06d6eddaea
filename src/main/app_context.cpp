/*
 * Builds the AppContext from compile-time identity. It splits the version text into three numbers,
 * writes the deep-link and updater settings as JSON, and takes the page table by move.
 * look_up_page resolves a path of the program's own address space against that table, falling back
 * last to index.html.
 */
#include "main/app_context.hpp"

#include <charconv>

#include <fmt/format.h>

#include "config/app_identity.hpp"
#include "main/deep_links.hpp"
#include "main/percent_decode.hpp"
#include "support/service_settings.hpp"

namespace mesalo::desktop {

namespace {

// Reads leading decimal digits and then drops one ".", so "1.4.2" gives 1, 4 and 2 over three
// calls. A part with no digits, or one too large for unsigned, leaves the value at 0, and the
// error is ignored.
unsigned take_number(std::string_view& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)error;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return value;
}

PackageInfo package_info() {
  PackageInfo package{.name = std::string(app_identity::product_name)};
  std::string_view version = app_identity::version;
  package.major = take_number(version);
  package.minor = take_number(version);
  package.patch = take_number(version);
  return package;
}

}  // namespace

std::string PackageInfo::version_text() const {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

AppContext build_app_context(PageTable pages, std::string_view update_manifest_url) {
  AppContext context{
      .identifier = std::string(app_identity::identifier),
      .package = package_info(),
      .window = WindowConfig{},
      .service_settings = json::Json::object(),
      .pages = std::move(pages),
  };
  // A one-entry scheme list under "desktop".
  context.service_settings["deep-link"] = {{"desktop", {{"schemes", json::Json::array({kDeepLinkScheme})}}}};
  context.service_settings["updater"] = {{"endpoints", json::Json::array({update_manifest_url})},
                                         {"pubkey", update_public_key()}};
  return context;
}

std::optional<std::string_view> look_up_page(const PageTable& pages, std::string_view path) {
  // The trailing "/" is removed before decoding, so an encoded "%2F" at the end stays as "/".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  // "/menu/" becomes "menu" and is tried as "/menu", "/menu.html", "/menu/index.html" and then
  // "/index.html". "/" becomes "index.html" and matches first.
  for (const std::string& candidate :
       {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html", std::string("/index.html")}) {
    if (const auto found = pages.find(candidate); found != pages.end()) return found->second;
  }
  return std::nullopt;
}

}  // namespace mesalo::desktop
