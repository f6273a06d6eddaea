#pragma once
// What the desktop layer starts from: identity, the window "main", the services' settings,
// the embedded page table and how a path of the program's own address space finds its page.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace mesalo::desktop {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Mesalo";
  std::string url = "/";
  int width = 520;
  int height = 660;
  int min_width = 460;
  int min_height = 560;
  int max_width = 640;
  int max_height = 900;
  bool center = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool zoom_hotkeys_enabled = false;
  bool operator==(const WindowConfig&) const = default;
};

struct PackageInfo {
  std::string name;  // "Mesalo"
  unsigned major = 0, minor = 0, patch = 0;
  // "major.minor.patch"
  std::string version_text() const;
};

// Path ("/index.html") to the stored page bytes. The desktop layer embeds ui/index.html.
using PageTable = std::map<std::string, std::string_view, std::less<>>;

struct AppContext {
  std::string identifier;  // "com.mesalo.desktop": data folder and single-instance objects
  PackageInfo package;
  WindowConfig window;
  // Key to settings: "deep-link" {"desktop":{"schemes":["mesalo-impressao"]}} and
  // "updater" {"endpoints":[manifest address],"pubkey":key}.
  json::Json service_settings;
  PageTable pages;
};

// Builds the context from constants and the embedded page table; reads nothing else.
AppContext build_app_context(PageTable pages, std::string_view update_manifest_url);

// The stored page that answers a path of the program's own address space: one trailing "/"
// removed, percent escapes decoded, one leading "/" removed, empty meaning "index.html"; then
// the path, the path + ".html", the path + "/index.html" and last "index.html" are looked up.
// Nothing only when the table has none of them.
std::optional<std::string_view> look_up_page(const PageTable& pages, std::string_view path);

}  // namespace mesalo::desktop
