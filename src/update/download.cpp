/*
 * Both public fetches fill a Transfer with what is fetched, the size cap and how its bytes are
 * used, then hand it to perform. perform sets up one libcurl easy handle limited to HTTPS with
 * peer and host checks and no redirects. libcurl then calls on_body per chunk, which refuses
 * non-200 answers and oversized bodies before passing bytes to the Transfer's write function, and
 * on_progress, which enforces the overall deadline and the stall timeout. A callback that stops
 * the transfer records its reason in stopped_because, which perform answers in place of libcurl's
 * own text.
 */
#include "update/download.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "support/http_client.hpp"

namespace mesalo::update {

namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// What one transfer collects, and why it stopped when it was stopped on purpose.
struct Transfer {
  // Set by perform before the transfer starts, because on_body queries the status and announced
  // length through it.
  CURL* curl = nullptr;
  std::string_view what;  // "o manifesto", "o pacote"
  std::uint64_t max_bytes = 0;
  // Counted before each chunk is written, so the cap is checked against the total including the
  // chunk in hand.
  std::uint64_t received = 0;
  std::function<bool(const char*, std::size_t)> write;  // false: stop, `stopped_because` says why
  std::optional<std::string> stopped_because;
  std::chrono::steady_clock::time_point deadline{};
  std::chrono::milliseconds overall_timeout{};
  std::chrono::milliseconds stall_timeout{};
  // The last cumulative body count on_progress saw; any change means bytes arrived and restarts
  // the stall clock.
  curl_off_t body_bytes_seen = 0;
  std::chrono::steady_clock::time_point last_byte_at{};
};

// Truncates, e.g. 90'500 ms gives 90.
std::int64_t whole_seconds(std::chrono::milliseconds duration) {
  return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// libcurl calls this at least once a second while a transfer runs, bytes or not. The stall is
// timed here rather than by libcurl's low-speed limit, whose English text names no cause.
int on_progress(void* user, curl_off_t, curl_off_t body_bytes, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  // The cumulative count is compared, not a delta, so a callback between chunks leaves
  // last_byte_at unchanged.
  if (body_bytes != transfer->body_bytes_seen) {
    transfer->body_bytes_seen = body_bytes;
    transfer->last_byte_at = now;
  }
  // The overall deadline is tested first, so a transfer past both limits reports the overall one;
  // a nonzero return makes libcurl abort the transfer.
  if (now >= transfer->deadline) {
    transfer->stopped_because = fmt::format("{} demorou demais para chegar (mais de {} s)", transfer->what,
                                            whole_seconds(transfer->overall_timeout));
    return 1;
  }
  if (now - transfer->last_byte_at >= transfer->stall_timeout) {
    transfer->stopped_because = fmt::format("{} parou de chegar (nenhum byte em {} s)", transfer->what,
                                            whole_seconds(transfer->stall_timeout));
    return 1;
  }
  return 0;
}

std::optional<std::uint64_t> announced_length(CURL* curl) {
  curl_off_t length = -1;
  // libcurl gives -1 when no length was announced; that, or a failed query, answers no length.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  long status = 0;
  // The status is checked on every chunk, so the body of an error answer never reaches `write`;
  // returning a count other than `length` makes libcurl abort.
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    transfer->stopped_because = fmt::format("HTTP {}", status_text(static_cast<int>(status)));
    return 0;
  }
  transfer->received += length;
  auto total = announced_length(transfer->curl);
  // The announced length is tested too, so a body announcing 5000 bytes under a 4096 cap is
  // refused at its first chunk, before anything is written.
  if (transfer->received > transfer->max_bytes || (total && *total > transfer->max_bytes)) {
    transfer->stopped_because =
        fmt::format("{} passa do limite de {} bytes", transfer->what, transfer->max_bytes);
    return 0;
  }
  // A false from `write` aborts the transfer; the write function is the one that sets
  // stopped_because.
  return transfer->write(data, length) ? length : 0;
}

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

std::expected<void, std::string> perform(const std::string& url, Transfer& transfer,
                                         const DownloadOptions& options) {
  static std::once_flag once;
  // Global libcurl initialisation runs once per process, whichever thread gets here first, before
  // any easy handle is made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!is_https(url)) return std::unexpected(fmt::format("endereço sem https recusado: {}", url));

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected("não foi possível iniciar a transferência");
  CURL* curl = handle.get();
  transfer.curl = curl;
  // libcurl writes its message here; the buffer is a local of this function, so it outlives
  // curl_easy_perform and is still readable afterwards.
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect is not followed, so a 3xx answer ends in the status check as an HTTP error.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file->c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  auto started = std::chrono::steady_clock::now();
  transfer.overall_timeout = options.overall_timeout;
  transfer.deadline = started + options.overall_timeout;
  transfer.stall_timeout = options.stall_timeout;
  // The stall clock starts at the start time, so a server that never sends a byte is given up
  // after stall_timeout.
  transfer.last_byte_at = started;
  // Enables the progress callback that carries both timeouts.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  CURLcode result = curl_easy_perform(curl);
  // The recorded reason names the cause, whereas libcurl would only report that a callback
  // aborted.
  if (transfer.stopped_because) return std::unexpected(*transfer.stopped_because);
  if (result != CURLE_OK) {
    return std::unexpected(error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(result));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Checked again because an answer with an empty body, such as a bare 404, never reaches on_body.
  if (status != 200) return std::unexpected(fmt::format("HTTP {}", status_text(static_cast<int>(status))));
  return {};
}

// Loops over partial writes and retries on EINTR; on failure the message goes into `error`, which
// download_to_fd passes as the transfer's stopped_because.
bool write_all(int fd, const char* data, std::size_t size, std::optional<std::string>& error) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = fmt::format("não foi possível gravar o pacote: {}", std::strerror(errno));
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> fetch_text(const std::string& url, std::uint64_t max_bytes,
                                                   const DownloadOptions& options) {
  std::string body;
  Transfer transfer;
  transfer.what = "o manifesto";
  transfer.max_bytes = max_bytes;
  // The string grows per chunk; its length is held to max_bytes by on_body.
  transfer.write = [&](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  };
  if (auto done = perform(url, transfer, options); !done) return std::unexpected(done.error());
  return body;
}

std::expected<void, std::string> download_to_fd(const std::string& url, int fd, std::uint64_t max_bytes,
                                                const ChunkProgress& progress,
                                                const DownloadOptions& options) {
  Transfer transfer;
  transfer.max_bytes = max_bytes;
  transfer.what = "o pacote";
  transfer.write = [&](const char* data, std::size_t size) {
    if (!write_all(fd, data, size, transfer.stopped_because)) return false;
    // Progress is reported only after the whole chunk is on disk, with the announced length read
    // afresh each time.
    if (progress) progress(size, announced_length(transfer.curl));
    return true;
  };
  return perform(url, transfer, options);
}

}  // namespace mesalo::update
