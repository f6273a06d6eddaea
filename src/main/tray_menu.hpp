#pragma once
// The tray: its status line, tooltip and menu built from the status record, the rebuild that
// skips an unchanged state, and the menu's actions.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/desktop_ports.hpp"
#include "state/app_handle.hpp"
#include "state/bridge_status.hpp"

namespace mesalo::desktop {

// Tooltip and menu that set-up builds before the first rebuild.
inline constexpr std::string_view kFirstTooltip = "Mesalo Impressão";
Menu first_tray_menu();

// One sentence on how printing stands, e.g. "Tudo certo · 3 impressoras".
std::string tray_status_line(const state::BridgeStatus& status);
// "Mesalo Impressão — {line}".
std::string tray_tooltip(std::string_view status_line);
// The rebuilt menu: header, status line, open, test, sample ticket, the update item only with a
// pending version, quit; two separators.
Menu tray_menu(std::string_view status_line, const std::optional<std::string>& pending_version);

// Rebuilds the tray when the status line or the pending version changed since the last rebuild
// that went through. The pair is remembered only after the new menu was set, so a rebuild whose
// menu could not be set is tried again next time. Rebuilds run one at a time, the port calls
// made under the refresher's own lock (never the status lock); the program calls it from
// worker threads only, so a port may wait for the GUI thread to carry the change out.
class TrayRefresher {
 public:
  void refresh(TrayPort& tray, const state::BridgeStatus& status,
               const std::optional<std::string>& pending_version);

 private:
  struct Shown {
    std::string status_line;
    std::optional<std::string> pending_version;
    bool operator==(const Shown&) const = default;
  };
  std::mutex mutex_;  // serialises whole rebuilds, so the remembered pair is what the tray shows
  std::optional<Shown> shown_;
};

// What the menu's items start; the printing tasks run on the shared run time.
struct TrayActions {
  // Test page on every printer, one after the other (positions counted from 1).
  std::function<void(std::vector<state::PrinterStatus>)> print_test_on_all_printers;
  // Sample ticket on every printer, one after the other.
  std::function<void(std::vector<state::PrinterStatus>)> print_example_tickets;
};

// The menu handler: "open" and "update" bring the window forward, "test" and "exemplo" start
// their task with a copy of the printer list, "quit" ends the process with exit code 0 at once.
// Other ids do nothing. GUI thread.
void on_tray_menu_event(state::AppHandle& app, const DesktopPorts& ports, const TrayActions& actions,
                        std::string_view item_id);

}  // namespace mesalo::desktop
