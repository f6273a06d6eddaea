#pragma once
// What the background work and the commands reach of the running application: the shared
// status record, events to the window, the tray and desktop notifications. The desktop layer
// implements it; tests use tests/support/recording_app_handle.hpp.
#include <expected>
#include <string>
#include <string_view>

#include "state/bridge_status.hpp"
#include "state/shared_status.hpp"
#include "support/json.hpp"

namespace mesalo::state {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The shared BridgeStatus.
  virtual SharedStatus& status() = 0;

  // Sends an event with a JSON payload to the window. Callers ignore a failure.
  virtual std::expected<void, std::string> emit(std::string_view event, const json::Json& payload) = 0;

  // Rebuilds the tray's status line, tooltip and menu from a copy of the record (only when
  // the line or the pending version changed). Never called with the status lock held.
  virtual void refresh_tray(const BridgeStatus& status) = 0;

  // Sets the tooltip of the tray icon; nothing when there is no icon.
  virtual void set_tray_tooltip(std::string_view text) = 0;

  // Shows a desktop notification. Callers ignore a failure.
  virtual std::expected<void, std::string> notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace mesalo::state
