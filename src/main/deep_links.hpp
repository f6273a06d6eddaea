#pragma once
// Links of the scheme "mesalo-impressao" that carry a pairing code, and a second start of the
// program handing its arguments to the running one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/desktop_app.hpp"

namespace mesalo::desktop {

inline constexpr std::string_view kDeepLinkScheme = "mesalo-impressao";

// The link a start's arguments carry: exactly one argument after the program's path, a URL of
// the scheme "mesalo-impressao". Nothing for any other argument list.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args);

// The value of the first query pair named exactly "token" of a URL of our scheme (form
// decoding: "+" is a blank, percent escapes decoded). Nothing for another scheme, an invalid
// URL or a query without "token".
std::optional<std::string> pairing_code_from_link(std::string_view url);

// One link: when it carries a pairing code, the code goes to the page ("deep-link-pairing",
// held until the page listens) and the window is shown and focused. A link only fills in the
// pairing confirmation; pairing still needs the click. Other links change nothing.
void handle_deep_link(DesktopApp& app, std::string_view url);

// A payload of the deep-link announcement: a JSON array of URL strings; anything else, or an
// element that is not a valid URL, drops the whole payload. Each link is handled in order.
void on_deep_link_urls(DesktopApp& app, std::string_view payload);

// A second start: its link (deep_link_from_args) is handled first, then the window is shown,
// unminimized and focused. `args` holds the program's path first. The working folder is not used.
void on_second_instance(DesktopApp& app, const std::vector<std::string>& args);

}  // namespace mesalo::desktop
