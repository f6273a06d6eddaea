#pragma once
// The running application as the background work and the commands see it (state::AppHandle),
// made of the desktop ports: events go to the window's page, tray rebuilds go through the
// TrayRefresher, notifications to the Notifier. It also holds a pairing link until the page
// listens for it. One per process, created by the desktop layer before set-up.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "main/desktop_ports.hpp"
#include "main/tray_menu.hpp"
#include "state/app_handle.hpp"
#include "state/shared_status.hpp"

namespace mesalo::desktop {

// The newer version found by the last update check, if any.
using PendingVersionReader = std::function<std::optional<std::string>()>;

// The event that carries a pairing code to the page.
inline constexpr std::string_view kDeepLinkPairingEvent = "deep-link-pairing";

class DesktopApp final : public state::AppHandle {
 public:
  // `pending_version` defaults to "none known".
  explicit DesktopApp(DesktopPorts ports, PendingVersionReader pending_version = {});

  state::SharedStatus& status() override { return status_; }
  std::expected<void, std::string> emit(std::string_view event, const json::Json& payload) override;
  void refresh_tray(const state::BridgeStatus& status) override;
  void set_tray_tooltip(std::string_view text) override;
  std::expected<void, std::string> notify(std::string_view title, std::string_view body) override;

  const DesktopPorts& ports() const { return ports_; }

  // Copies the record (lock held only for the copy) and refreshes the tray from it.
  void refresh_tray_from_state();

  // Sends the pairing code to the page as "deep-link-pairing" once the page listens for that
  // event; until then the latest code is held. Any thread.
  void deliver_pairing_code(std::string code);
  // The desktop layer calls this each time the page registers a listener; a held code is
  // delivered when `event` is "deep-link-pairing".
  void page_listens(std::string_view event);
  // The page went away (reloaded or released): codes are held again until the next page listens.
  void page_unloaded();

 private:
  DesktopPorts ports_;
  PendingVersionReader pending_version_;
  state::SharedStatus status_;
  TrayRefresher tray_;

  std::mutex link_mutex_;
  bool page_listens_for_links_ = false;
  std::optional<std::string> held_code_;
};

}  // namespace mesalo::desktop
