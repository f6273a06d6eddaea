/*
 * Turns start arguments and announced URL lists into pairing codes for the page. parse_url checks
 * the scheme and the characters of the rest, then finds the query. pairing_code_from_link walks
 * that query pair by pair with form decoding, and handle_deep_link hands a found code to
 * DesktopApp and brings the window forward. A second start goes through the same announcement path
 * as a one-element JSON array.
 */
#include "main/deep_links.hpp"

#include <algorithm>
#include <cctype>

#include "main/percent_decode.hpp"

namespace mesalo::desktop {

namespace {

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

struct ParsedUrl {
  std::string scheme;  // lower case, as URL parsers give it
  std::string_view query;
};

// A URL as far as links need one: a scheme (a letter, then letters, digits, "+", "-", "."),
// ":", and a rest without blanks or control characters; web schemes also need a host.
std::optional<ParsedUrl> parse_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(url[0])) return std::nullopt;
  ParsedUrl parsed;
  for (char c : url.substr(0, colon)) {
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    // The scheme is lowered, so "Mesalo-Impressao:?token=x" still matches kDeepLinkScheme.
    parsed.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  const std::string_view rest = url.substr(colon + 1);
  if (std::ranges::any_of(rest, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // A blank or control byte anywhere in the rest rejects the URL, spaces included; bytes of
        // 0x80 and above pass.
        return byte <= 0x20 || byte == 0x7F;
      }))
    return std::nullopt;
  static constexpr std::string_view kWebSchemes[] = {"http", "https", "ws", "wss", "ftp"};
  if (std::ranges::find(kWebSchemes, parsed.scheme) != std::end(kWebSchemes)) {
    const std::string_view after = rest.starts_with("//") ? rest.substr(2) : rest;
    if (after.empty() || after.front() == '/' || after.front() == '?' || after.front() == '#')
      return std::nullopt;
  }
  // The query runs from the first "?" before any "#" up to that "#": "a:b?x=1#y?z" gives "x=1".
  const std::string_view before_fragment = rest.substr(0, rest.find('#'));
  if (const auto question = before_fragment.find('?'); question != std::string_view::npos)
    parsed.query = before_fragment.substr(question + 1);
  return parsed;
}

std::string form_decode(std::string_view text) {
  std::string plus_as_blank(text);
  // "+" becomes a blank before percent decoding, so an escaped plus survives: "a+b%2B" decodes to
  // "a b+".
  std::ranges::replace(plus_as_blank, '+', ' ');
  return utf8_lossy(percent_decode(plus_as_blank));
}

}  // namespace

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  const auto parsed = parse_url(args[1]);
  if (!parsed || parsed->scheme != kDeepLinkScheme) return std::nullopt;
  return args[1];
}

std::optional<std::string> pairing_code_from_link(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != kDeepLinkScheme) return std::nullopt;
  std::string_view query = parsed->query;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs from "&&" are skipped. A pair without "=" has an empty value, so "?token" yields
    // an empty code.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    // The name is decoded before comparing, and the first match wins: "?x=1&token=ab+c%21" gives
    // "ab c!".
    if (form_decode(name) == "token") return form_decode(value);
  }
  return std::nullopt;
}

void handle_deep_link(DesktopApp& app, std::string_view url) {
  auto code = pairing_code_from_link(url);
  if (!code) return;
  // The code is handed over before the window check, so it is held or emitted even when no window
  // exists.
  app.deliver_pairing_code(std::move(*code));
  WindowPort& window = app.ports().window;
  if (!window.exists()) return;
  (void)window.show();
  (void)window.focus();
}

void on_deep_link_urls(DesktopApp& app, std::string_view payload) {
  const auto parsed = json::parse_strict(payload, {.reject_duplicate_keys = false});
  if (!parsed || !parsed->is_array()) return;
  std::vector<std::string> urls;
  for (const auto& element : *parsed) {
    // Every element is checked before any is handled, so one bad element drops all links of the
    // payload.
    if (!element.is_string()) return;
    auto url = element.get<std::string>();
    if (!parse_url(url)) return;
    urls.push_back(std::move(url));
  }
  for (const auto& url : urls) handle_deep_link(app, url);
}

void on_second_instance(DesktopApp& app, const std::vector<std::string>& args) {
  // The link takes the same path as an announced payload. The window below is shown even when the
  // arguments carry no link.
  if (const auto link = deep_link_from_args(args))
    on_deep_link_urls(app, json::dump(json::Json::array({*link})));
  WindowPort& window = app.ports().window;
  if (!window.exists()) return;
  (void)window.show();
  (void)window.unminimize();
  (void)window.focus();
}

}  // namespace mesalo::desktop
