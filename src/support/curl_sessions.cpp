/*
 * Runs each HTTP transfer on a pooled multi handle. perform takes an idle multi handle or makes
 * one, run drives the easy handle on it until libcurl reports it done, and give_back keeps the
 * multi handle only if it stayed healthy and `keep` is set. The share object made in the
 * constructor is attached to each easy handle from new_transfer and is guarded by one mutex per
 * lock-data kind through the static lock and unlock callbacks.
 */
#include "support/curl_sessions.hpp"

#include <optional>

namespace mesalo {

namespace {

// Idle multi handles kept beyond this many are closed with their connections.
constexpr std::size_t kMaxIdleSessions = 8;

// The longest single wait for socket activity; libcurl shortens it to its own time-outs.
constexpr int kPollMs = 1000;

CURLcode as_transfer_error(CURLMcode code) {
  // Every multi error other than running out of memory is reported to the caller as
  // CURLE_FAILED_INIT.
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

// Drives `easy` on `multi` until it ends. Errors of the multi handle itself answer false in
// `healthy`: that handle is not used again.
CURLcode run(CURLM* multi, CURL* easy, bool& healthy) {
  healthy = true;
  if (CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
    healthy = false;
    return as_transfer_error(added);
  }
  std::optional<CURLcode> result;
  while (!result) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    int queued = 0;
    // Drains every queued message; a message about any other easy handle is read and dropped.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
    }
    if (result) break;
    // Polling only while work remains; the wait ends on socket activity, on a libcurl time-out or
    // after kPollMs.
    if (code == CURLM_OK && running > 0) code = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    // No transfer running and no DONE message for `easy` also counts as a failure, so the multi
    // handle is retired.
    if (code != CURLM_OK || running == 0) {
      healthy = false;
      result = code != CURLM_OK ? as_transfer_error(code) : CURLE_FAILED_INIT;
    }
  }
  // A failed removal also retires the multi handle, since `easy` may still be attached to it.
  if (curl_multi_remove_handle(multi, easy) != CURLM_OK) healthy = false;
  return *result;
}

}  // namespace

// With `keep` false no share object is made, so transfers share no TLS sessions or name caches.
CurlSessions::CurlSessions(bool keep) : keep_(keep) {
  if (!keep_) return;
  share_ = curl_share_init();
  // If curl_share_init fails, transfers still run, only without shared caches.
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlSessions::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlSessions::unlock);
  // The static callbacks reach this object's share_locks_ through this pointer.
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CurlSessions::~CurlSessions() {
  for (CURLM* multi : idle_) curl_multi_cleanup(multi);
  if (share_ != nullptr) curl_share_cleanup(share_);
}

EasyHandle CurlSessions::new_transfer() const {
  EasyHandle handle(curl_easy_init());
  if (handle && share_ != nullptr) curl_easy_setopt(handle.get(), CURLOPT_SHARE, share_);
  return handle;
}

CURLcode CurlSessions::perform(CURL* easy) {
  CURLM* multi = take();
  // take answers null only when curl_multi_init fails, which is reported as running out of memory.
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  bool healthy = true;
  const CURLcode result = run(multi, easy, healthy);
  if (healthy) {
    give_back(multi);
  } else {
    curl_multi_cleanup(multi);
  }
  return result;
}

CURLM* CurlSessions::take() {
  {
    std::lock_guard guard(mutex_);
    // Idle handles are reused last-in first-out: the one given back most recently goes out first.
    if (!idle_.empty()) {
      CURLM* multi = idle_.back();
      idle_.pop_back();
      return multi;
    }
  }
  // A new multi handle is made outside the lock, so other threads are not held up by it.
  return curl_multi_init();
}

void CurlSessions::give_back(CURLM* multi) {
  if (keep_) {
    std::lock_guard guard(mutex_);
    // At most kMaxIdleSessions wait in the pool; a ninth one is closed along with its connections.
    if (idle_.size() < kMaxIdleSessions) {
      idle_.push_back(multi);
      return;
    }
  }
  curl_multi_cleanup(multi);
}

void CurlSessions::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CurlSessions*>(user)->lock_of(data).lock();
}

void CurlSessions::unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlSessions*>(user)->lock_of(data).unlock();
}

std::mutex& CurlSessions::lock_of(curl_lock_data data) {
  const auto index = static_cast<std::size_t>(data);
  // A lock-data kind outside the array falls back to the first mutex.
  return share_locks_[index < share_locks_.size() ? index : 0];
}

}  // namespace mesalo
