#pragma once
// Where the HTTP client's transfers run. Every transfer is a fresh libcurl easy handle, run to
// its end on a multi handle that one thread at a time uses, then closed; the connections it
// opened stay with the multi handle for later transfers. Idle multi handles wait in a small
// pool, and one share object gives them all the same TLS session and name caches (locked, so
// any thread may use them).
//
// Why not fewer objects: an easy handle reused after curl_easy_reset can read a later answer
// into freed memory (Debian 12's libcurl, an answer whose first header line is folded), and
// libcurl does not support a connection cache shared by threads that run at the same time.
#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace mesalo {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

class CurlSessions {
 public:
  // `keep` false: nothing is kept; each transfer gets a multi handle of its own, closed after it.
  explicit CurlSessions(bool keep);
  ~CurlSessions();
  CurlSessions(const CurlSessions&) = delete;
  CurlSessions& operator=(const CurlSessions&) = delete;

  // A new easy handle joined to the shared caches; null when libcurl has no memory.
  EasyHandle new_transfer() const;

  // Runs `easy` (set up, not yet started) to its end; the transfer's result.
  CURLcode perform(CURL* easy);

 private:
  CURLM* take();
  void give_back(CURLM* multi);
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlock(CURL*, curl_lock_data data, void* user);
  std::mutex& lock_of(curl_lock_data data);

  bool keep_;
  std::mutex mutex_;
  std::vector<CURLM*> idle_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
};

}  // namespace mesalo
