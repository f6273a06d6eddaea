/*
 * Decides whether a call from the page may run. The grants are built once: the per-service command
 * lists are expanded into "plugin:{service}|{command}" names and merged with the program's own
 * bare command names into a single sorted set. A call is allowed only when its name is in that
 * set, the page is local and the window is the main one. There are no per-command differences and
 * nothing changes at run time: the set is filled on first use and then only read.
 */
#include "main/permissions.hpp"

#include <set>
#include <string>

#include <fmt/format.h>

#include "main/desktop_ports.hpp"

namespace mesalo::desktop {

namespace {

// The services' default sets granted to the window, as "plugin:{service}|{command}".
struct ServiceGrant {
  // The service part of the full name, placed between "plugin:" and "|".
  std::string_view service;
  // The command names granted under this service.
  std::vector<std::string_view> commands;
};

// A function-local static, built on the first call and kept for the process's life. The
// string_views point at string literals, so they never dangle.
const std::vector<ServiceGrant>& granted_service_commands() {
  static const std::vector<ServiceGrant> grants{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
      {"deep-link", {"get_current"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return grants;
}

// Every granted name; each grant is the same: local pages of the window "main".
const std::set<std::string, std::less<>>& grant_table() {
  // The lambda runs once, on first use. C++ makes that first initialisation safe when threads race
  // for it. std::less<> makes the set transparent, so contains() with a string_view needs no
  // temporary std::string.
  static const std::set<std::string, std::less<>> table = [] {
    std::set<std::string, std::less<>> names;
    // Own commands go in without a prefix, so "get_status" is granted under exactly that name.
    for (std::string_view own : own_command_names()) names.emplace(own);
    for (const auto& grant : granted_service_commands())
      for (std::string_view command : grant.commands)
        names.insert(fmt::format("plugin:{}|{}", grant.service, command));
    return names;
  }();
  return table;
}

}  // namespace

// The check looks names up in the set built from this list, so the list's order does not change
// any outcome.
const std::vector<std::string_view>& own_command_names() {
  static const std::vector<std::string_view> names{"app_version",
                                                   "atualizacao_bloqueada",
                                                   "atualizacao_falhou",
                                                   "check_for_updates",
                                                   "connect_computer",
                                                   "get_pending_update",
                                                   "get_settings",
                                                   "get_status",
                                                   "install_update",
                                                   "is_paired",
                                                   "list_pracas",
                                                   "list_serial_ports",
                                                   "list_usb_printers",
                                                   "list_windows_printers",
                                                   "listar_recuperacao",
                                                   "open_external",
                                                   "open_log",
                                                   "preview_pairing",
                                                   "print_test",
                                                   "recuperar_impressoras",
                                                   "save_printer_selection",
                                                   "scan_network_printers",
                                                   "set_auto_update",
                                                   "set_prevent_sleep"};
  return names;
}

std::expected<void, std::string> check_call_permission(std::string_view command, const CallOrigin& origin) {
  // All three must hold. A granted name from a non-local page or from another window is refused,
  // and so is an unknown name from the main window. Matching is exact and case-sensitive.
  const bool granted = grant_table().contains(command) && origin.local && origin.window_label == kMainWindow;
  if (granted) return {};
  // The name is quoted exactly as received, not normalised.
  return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
}

}  // namespace mesalo::desktop
