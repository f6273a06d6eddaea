/*
 * Keeps per-printer memory between monitor passes in three independent maps, each locked only by
 * its own mutex, so an unreachable count never waits on an estado or papel_status update. Callers
 * ask a *_due method before reporting and call the matching *_accepted once the backend took the
 * value; the due checks record nothing themselves.
 */
#include "printers/check_services.hpp"

namespace mesalo::printers {

std::uint32_t CheckRecords::count_unreachable(const std::string& printer_id) {
  std::lock_guard lock(failures_mutex_);
  // operator[] inserts a zero for a printer counted for the first time, so its first unreachable
  // check returns 1.
  std::uint32_t& count = failures_[printer_id];
  // Stops at UINT32_MAX instead of wrapping back to 0, which would read as a printer with no
  // failures.
  if (count < UINT32_MAX) ++count;
  return count;
}

void CheckRecords::clear_unreachable(const std::string& printer_id) {
  std::lock_guard lock(failures_mutex_);
  failures_.erase(printer_id);
}

std::optional<std::uint32_t> CheckRecords::unreachable_count(const std::string& printer_id) const {
  std::lock_guard lock(failures_mutex_);
  auto found = failures_.find(printer_id);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

bool CheckRecords::estado_due(const std::string& printer_id, std::string_view estado,
                              std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(estado_mutex_);
  auto found = estados_.find(printer_id);
  // A different text is due at once whatever the time; the same text waits out its minute.
  if (found == estados_.end() || found->second.first != estado) return true;
  // Whole seconds are truncated: with the last accept at 0 s, 59.9 s later gives 59 and is not
  // due, while 60.0 s gives 60 and is.
  return std::chrono::duration_cast<std::chrono::seconds>(now - found->second.second).count() >= 60;
}

void CheckRecords::estado_accepted(const std::string& printer_id, std::string estado,
                                   std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(estado_mutex_);
  estados_.insert_or_assign(printer_id, std::pair{std::move(estado), at});
}

bool CheckRecords::papel_status_due(const std::string& printer_id, std::string_view papel_status) const {
  std::lock_guard lock(papel_mutex_);
  auto found = papel_statuses_.find(printer_id);
  // Unlike estado there is no time window: an unchanged papel_status is never due again while it
  // stays recorded.
  return found == papel_statuses_.end() || found->second != papel_status;
}

void CheckRecords::papel_status_accepted(const std::string& printer_id, std::string papel_status) {
  std::lock_guard lock(papel_mutex_);
  papel_statuses_.insert_or_assign(printer_id, std::move(papel_status));
}

CheckRecords& process_check_records() {
  // A function-local static, built once on first use even when several threads call this at once.
  static CheckRecords records;
  return records;
}

}  // namespace mesalo::printers
