/*
 * Implements AppHandle over the desktop ports and holds a pairing code until the page listens.
 * link_mutex_ guards the listening flag and the held code, and each window emit happens after the
 * lock is released.
 */
#include "main/desktop_app.hpp"

namespace mesalo::desktop {

DesktopApp::DesktopApp(DesktopPorts ports, PendingVersionReader pending_version)
    : ports_(ports), pending_version_(std::move(pending_version)) {}

std::expected<void, std::string> DesktopApp::emit(std::string_view event, const json::Json& payload) {
  return ports_.window.emit(event, payload);
}

void DesktopApp::refresh_tray(const state::BridgeStatus& status) {
  std::optional<std::string> pending;
  // Without a reader, the tray is refreshed with no pending version.
  if (pending_version_) pending = pending_version_();
  tray_.refresh(ports_.tray, status, pending);
}

void DesktopApp::refresh_tray_from_state() {
  refresh_tray(status_.copy());
}

void DesktopApp::set_tray_tooltip(std::string_view text) {
  if (ports_.tray.exists()) (void)ports_.tray.set_tooltip(text);
}

std::expected<void, std::string> DesktopApp::notify(std::string_view title, std::string_view body) {
  return ports_.notifier.notify(title, body);
}

void DesktopApp::deliver_pairing_code(std::string code) {
  {
    std::lock_guard lock(link_mutex_);
    if (!page_listens_for_links_) {
      // A newer code replaces an older held one, so only the latest reaches the page.
      held_code_ = std::move(code);
      return;
    }
  }
  (void)ports_.window.emit(kDeepLinkPairingEvent, json::Json(code));
}

void DesktopApp::page_listens(std::string_view event) {
  if (event != kDeepLinkPairingEvent) return;
  std::optional<std::string> held;
  {
    std::lock_guard lock(link_mutex_);
    page_listens_for_links_ = true;
    // swap leaves held_code_ empty, so a held code is sent once even if the page registers its
    // listener again.
    held.swap(held_code_);
  }
  if (held) (void)ports_.window.emit(kDeepLinkPairingEvent, json::Json(*held));
}

void DesktopApp::page_unloaded() {
  std::lock_guard lock(link_mutex_);
  page_listens_for_links_ = false;
}

}  // namespace mesalo::desktop
