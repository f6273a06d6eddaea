#pragma once
// Which calls the window's page may make: the program's own commands and the granted commands
// of the desktop layer's services (named "plugin:{service}|{command}", e.g.
// "plugin:event|listen"). Checked for every call before anything reads its arguments.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mesalo::desktop {

// Where a call comes from. Only the main window's page, served by the program itself, is
// granted anything.
struct CallOrigin {
  std::string_view window_label;  // the calling window, "main" for ours
  std::string_view webview_label;
  bool local = false;  // true when the page is one the program serves itself
};

// The program's own command names, in name order (the permission of each is "allow-" and the
// name with "_" turned into "-").
const std::vector<std::string_view>& own_command_names();

// "Command {name} not allowed by ACL" (the name exactly as sent) when no grant covers the call.
std::expected<void, std::string> check_call_permission(std::string_view command, const CallOrigin& origin);

}  // namespace mesalo::desktop
