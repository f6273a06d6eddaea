/*
 * Records each call the program makes on its app handle as an AppCall in one journal guarded by a
 * mutex. Tests can read the journal whole, filtered by kind or name, or as one-line summaries.
 * Every call is journaled first, and emit and notify then fail if the test has asked them to. Each
 * entry notes whether the calling thread held the status lock, and wait_until blocks until a
 * predicate over the journal holds.
 */
#include "support/recording_app_handle.hpp"

#include <fmt/format.h>

namespace mesalo::testing {

std::string AppCall::summary() const {
  switch (kind) {
    case Kind::tray_refresh:
      return "tray";
    case Kind::tooltip:
      return fmt::format("tooltip: {}", name);
    case Kind::event:
      return fmt::format("event: {}", name);
    case Kind::notification:
      return fmt::format("notification: {}", name);
  }
  // Reached only if kind holds a value outside the listed enumerators.
  return "?";
}

void RecordingAppHandle::record(AppCall call) {
  // This is checked in the caller's thread before the journal's mutex is taken, so it reflects the
  // caller's own hold on the status lock.
  call.under_status_lock = status_.held_by_current_thread();
  {
    std::lock_guard lock(mutex_);
    journal_.push_back(std::move(call));
  }
  // Waiters are woken after the mutex is released, and wait_until re-checks its predicate under
  // the lock.
  changed_.notify_all();
}

std::expected<void, std::string> RecordingAppHandle::emit(std::string_view event, const json::Json& payload) {
  // The call is journaled even when it then fails; the payload is kept as compact text, which
  // event_payloads parses back.
  record({AppCall::Kind::event, std::string(event), json::dump(payload), std::nullopt});
  std::lock_guard lock(mutex_);
  if (fail_emits_) return std::unexpected("emit refused by the test");
  return {};
}

void RecordingAppHandle::refresh_tray(const state::BridgeStatus& status) {
  record({AppCall::Kind::tray_refresh, "", "", status});
}

void RecordingAppHandle::set_tray_tooltip(std::string_view text) {
  record({AppCall::Kind::tooltip, std::string(text), "", std::nullopt});
}

std::expected<void, std::string> RecordingAppHandle::notify(std::string_view title, std::string_view body) {
  record({AppCall::Kind::notification, std::string(title), std::string(body), std::nullopt});
  std::lock_guard lock(mutex_);
  if (fail_notifications_) return std::unexpected("notification refused by the test");
  return {};
}

void RecordingAppHandle::fail_emits(bool fail) {
  std::lock_guard lock(mutex_);
  fail_emits_ = fail;
}

void RecordingAppHandle::fail_notifications(bool fail) {
  std::lock_guard lock(mutex_);
  fail_notifications_ = fail;
}

std::vector<AppCall> RecordingAppHandle::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::vector<std::string> RecordingAppHandle::summaries() const {
  std::vector<std::string> lines;
  for (const AppCall& call : journal()) lines.push_back(call.summary());
  return lines;
}

std::vector<AppCall> RecordingAppHandle::calls(AppCall::Kind kind) const {
  std::vector<AppCall> matching;
  // journal() returns a copy, so entries can be moved out of it.
  for (AppCall& call : journal()) {
    if (call.kind == kind) matching.push_back(std::move(call));
  }
  return matching;
}

std::vector<AppCall> RecordingAppHandle::events(std::string_view name) const {
  std::vector<AppCall> matching;
  for (AppCall& call : calls(AppCall::Kind::event)) {
    if (call.name == name) matching.push_back(std::move(call));
  }
  return matching;
}

std::vector<json::Json> RecordingAppHandle::event_payloads(std::string_view name) const {
  std::vector<json::Json> payloads;
  for (const AppCall& call : events(name)) payloads.push_back(json::Json::parse(call.text));
  return payloads;
}

std::vector<state::BridgeStatus> RecordingAppHandle::tray_refreshes() const {
  std::vector<state::BridgeStatus> copies;
  // refresh_tray gives every tray_refresh entry a status, so this dereference has a value.
  for (AppCall& call : calls(AppCall::Kind::tray_refresh)) copies.push_back(std::move(*call.tray_status));
  return copies;
}

std::vector<std::string> RecordingAppHandle::tooltips() const {
  std::vector<std::string> texts;
  // A tooltip's text is stored in name.
  for (AppCall& call : calls(AppCall::Kind::tooltip)) texts.push_back(std::move(call.name));
  return texts;
}

std::vector<std::pair<std::string, std::string>> RecordingAppHandle::notifications() const {
  std::vector<std::pair<std::string, std::string>> shown;
  for (AppCall& call : calls(AppCall::Kind::notification))
    shown.emplace_back(std::move(call.name), std::move(call.text));
  return shown;
}

bool RecordingAppHandle::any_call_under_status_lock() const {
  std::lock_guard lock(mutex_);
  for (const AppCall& call : journal_) {
    if (call.under_status_lock) return true;
  }
  return false;
}

void RecordingAppHandle::clear_journal() {
  std::lock_guard lock(mutex_);
  // Clearing wakes no waiter.
  journal_.clear();
}

bool RecordingAppHandle::wait_until(const std::function<bool(const std::vector<AppCall>&)>& ready,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns false only when the timeout passes with ready still false. ready runs with the mutex
  // held, so it must not call this object's members that lock it.
  return changed_.wait_for(lock, timeout, [&] { return ready(journal_); });
}

}  // namespace mesalo::testing
