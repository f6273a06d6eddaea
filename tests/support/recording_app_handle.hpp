#pragma once
// An AppHandle for tests: a real SharedStatus, and one ordered journal of every tray refresh,
// tooltip, event and notification, each noting whether the status lock was held during the
// call (it never should be). Thread-safe, so loops running on other threads can use it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/app_handle.hpp"

namespace mesalo::testing {

struct AppCall {
  enum class Kind { tray_refresh, tooltip, event, notification };
  Kind kind;
  // tooltip: the text; event: the event name; notification: the title; tray_refresh: empty.
  std::string name;
  // event: the compact JSON payload; notification: the body; otherwise empty.
  std::string text;
  // tray_refresh: the copy of the record it was given.
  std::optional<state::BridgeStatus> tray_status;
  bool under_status_lock = false;

  // One line for assertions and failure output: "tray", "tooltip: {}", "event: {}",
  // "notification: {}" (the name as above).
  std::string summary() const;
};

class RecordingAppHandle final : public state::AppHandle {
 public:
  RecordingAppHandle() = default;
  explicit RecordingAppHandle(state::BridgeStatus initial) : status_(std::move(initial)) {}

  state::SharedStatus& status() override { return status_; }
  std::expected<void, std::string> emit(std::string_view event, const json::Json& payload) override;
  void refresh_tray(const state::BridgeStatus& status) override;
  void set_tray_tooltip(std::string_view text) override;
  std::expected<void, std::string> notify(std::string_view title, std::string_view body) override;

  // Make emit / notify answer an error (still journalled).
  void fail_emits(bool fail);
  void fail_notifications(bool fail);

  // Snapshot of the whole journal, in call order.
  std::vector<AppCall> journal() const;
  // summary() of every entry, in order: compare with ElementsAre("tray", "event: bridge-status").
  std::vector<std::string> summaries() const;
  // Entries of one kind; for events optionally only those with this name.
  std::vector<AppCall> calls(AppCall::Kind kind) const;
  std::vector<AppCall> events(std::string_view name) const;
  // The payloads (parsed) of the events with this name, in order.
  std::vector<json::Json> event_payloads(std::string_view name) const;
  // The copies handed to refresh_tray, in order.
  std::vector<state::BridgeStatus> tray_refreshes() const;
  // The tooltip texts, in order; the last one is what the tray shows.
  std::vector<std::string> tooltips() const;
  // Titles and bodies of the notifications, in order.
  std::vector<std::pair<std::string, std::string>> notifications() const;
  // True when any call was made while the status lock was held.
  bool any_call_under_status_lock() const;
  void clear_journal();

  // Waits until `ready(journal)` holds or the timeout passes; answers whether it held.
  bool wait_until(const std::function<bool(const std::vector<AppCall>&)>& ready,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void record(AppCall call);

  state::SharedStatus status_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<AppCall> journal_;
  bool fail_emits_ = false;
  bool fail_notifications_ = false;
};

}  // namespace mesalo::testing
