/*
 * Sends one HTTP request per call through libcurl and sorts the outcome into a transport failure,
 * an answer with a readable body, or an answer whose body broke off. send takes an easy handle
 * from the shared CurlSessions pool, points libcurl's header and body callbacks at a Transfer on
 * its own stack, and runs the transfer through that pool. on_header clears the collected headers
 * at every status line, so only the final answer's headers remain; on_body stops the transfer once
 * the body would pass the size limit. Before any answer is returned, the status libcurl reports
 * must agree with the one parsed from the last status line.
 */
#include "support/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "support/curl_sessions.hpp"

namespace mesalo {

namespace {

// Unequal lengths never match. Each byte reaches tolower as an unsigned char, so bytes above 127
// are never passed as negative values.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// send uses this so that the blanking headers it adds never override a Content-Type or Expect
// header the caller set in any spelling.
bool has_header(const HttpRequest& request, std::string_view name) {
  return std::ranges::any_of(request.headers,
                             [&](const HttpHeader& h) { return equals_ignoring_case(h.name, name); });
}

// The once_flag makes every later call, from any thread, return only after the first global set-up
// has finished.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer collects from libcurl's callbacks.
struct Transfer {
  // Copied from the client's options before the transfer starts; on_body measures the body against
  // it.
  std::size_t max_body_bytes = 0;
  // The code of the latest status line as written, or 0 when it had no valid one.
  long line_status = 0;
  // Holds the headers of the latest answer only, because every status line clears it.
  std::vector<HttpHeader> headers;
  // Set by the blank line that ends a header block and cleared by the next status line. After an
  // interim 100 answer it is therefore true only once the final answer's headers have ended.
  bool headers_complete = false;
  std::string body;
  // When set, send reports an unreadable body rather than a transport failure.
  bool body_too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The body never grows past max_body_bytes, so the subtraction cannot underflow, and comparing
  // the room left avoids overflowing size plus length. For example, with a limit of 10, a body of
  // 8 and a chunk of 3, 3 > 2, so the chunk is refused.
  if (length > transfer->max_body_bytes - transfer->body.size()) {
    transfer->body_too_large = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->body.append(data, length);
  return length;
}

// The announced length of the final answer's body, when it fits the limit: the body is then
// read into one allocation instead of a growing one.
void reserve_announced_body(Transfer& transfer, std::string_view name, std::string_view value) {
  // Only Content-Length is used; the name compares in any case.
  if (!equals_ignoring_case(name, "Content-Length")) return;
  std::size_t length = 0;
  // from_chars takes no sign or blank, and end must reach the value's end, so "12abc" or "12 "
  // reserves nothing. A value above the limit also reserves nothing, and on_body still stops the
  // body at the limit.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec == std::errc() && end == value.data() + value.size() && length <= transfer.max_body_bytes) {
    transfer.body.reserve(length);
  }
}

// The status code of a status line ("HTTP/1.1 200 OK", "HTTP/2 204"): exactly three digits
// after the version, then a blank or the end; 0 for anything else. libcurl reads the code with
// sscanf, so it would take "HTTP/1.1 2000" for 200 and "HTTP/2 4294967496" for 200 too.
long status_of_line(std::string_view line) {
  // Whatever comes before the first blank is the version. For "HTTP/1.1 200 OK" the code part is
  // "200 OK", code[3] is a blank, and the result is 200. For "HTTP/1.1 2000", code[3] is '0', so
  // the result is 0. "HTTP/2 204" has exactly three bytes and gives 204.
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::string_view code = line.substr(blank + 1);
  if (code.size() < 3 || (code.size() > 3 && code[3] != ' ')) return 0;
  long status = 0;
  for (char digit : code.substr(0, 3)) {
    // A non-digit among the three, as in "HTTP/1.1 2x0", gives 0.
    if (digit < '0' || digit > '9') return 0;
    status = status * 10 + (digit - '0');
  }
  return status;
}

// libcurl passes each header line with its line ending, including the status line and the blank
// line that closes a block. Every byte is reported as consumed, because returning less makes
// libcurl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer (100 Continue) or the final one begins.
    transfer->headers.clear();
    transfer->headers_complete = false;
    // An unparsable status line stores 0. In send's check, 0 never equals a status in the valid
    // range.
    transfer->line_status = status_of_line(line);
  } else if (line.empty()) {
    // Only the blank line that ends a header block gets here, because line endings were stripped
    // above.
    transfer->headers_complete = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Only the value's leading blanks and tabs are dropped, and the name keeps the server's
    // spelling. A line without a colon is ignored.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // This runs while name and value still view libcurl's buffer; the copies below are the ones
    // kept.
    reserve_announced_body(*transfer, line.substr(0, colon), value);
    transfer->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

// Lets a unique_ptr free the whole header list on every return path of send.
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Patch:
      return "PATCH";
    case HttpMethod::Delete:
      return "DELETE";
  }
  // Reached only by a value outside the four enumerators.
  return "GET";
}

// Returns the request so calls can be chained. Repeated names are kept and sent in order.
HttpRequest& HttpRequest::add_header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

// A linear scan where the first match wins. Later values of a repeated header can be reached only
// through headers.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  // libcurl's global set-up runs before the pool exists, so it precedes every handle. Copies of
  // the client share sessions_.
  init_curl_once();
  sessions_ = std::make_shared<CurlSessions>(options_.keep_connections);
}

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) const {
  // A null handle means nothing was sent.
  const EasyHandle handle = sessions_->new_transfer();
  if (!handle) return std::unexpected("error sending request: could not start a transfer");
  CURL* curl = handle.get();

  // libcurl writes its detailed message here. Zero-filling means an empty first byte shows that it
  // wrote nothing.
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.max_body_bytes = options_.max_body_bytes;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its time-outs, since send runs on many threads at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // Both the peer's certificate chain and its host name are checked; 2 is the setting that checks
  // the name.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  if (request.payload == Payload::Small) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  } else {
    // Uploads get no total time-out, only the progress check, so a large upload on a slow but
    // steady link can take as long as it needs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options_.slowest_rate));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.slowest_rate_window.count()));
    // libcurl sends a request again, body and all, when the kept connection it went out on
    // closes before any answer; a new connection is never retried.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  }
  // Both callbacks receive the same Transfer. It lives in this frame and outlives perform.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      break;
    case HttpMethod::Patch:
    case HttpMethod::Delete:
      // The temporary string ends with this statement. libcurl copies string options when they are
      // set, so it keeps no pointer into the temporary.
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
      break;
  }
  if (request.body) {
    // The size is set before COPYPOSTFIELDS, so libcurl copies exactly that many bytes. Bodies
    // with NUL bytes pass whole, and an empty body is sent as zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
  } else if (request.method == HttpMethod::Post) {
    // A POST without a body still gets an explicit zero-length body, so libcurl does not try to
    // read one through its default read callback.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, "");
  }

  curl_slist* raw_list = nullptr;
  auto append = [&](const std::string& line) { raw_list = curl_slist_append(raw_list, line.c_str()); };
  for (const auto& h : request.headers) {
    // "Name;" is libcurl's way of sending a header whose value is empty.
    append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Only the headers the caller chose: no form content type of libcurl's own for a body
  // sent without one, and no 100-continue round trip.
  if (request.body && !has_header(request, "Content-Type")) append("Content-Type:");
  // A header given as a name and a colon with nothing after it tells libcurl to drop the header it
  // would add itself.
  if (!has_header(request, "Expect")) append("Expect:");
  // Ownership moves here, so the list is freed after perform on every path. libcurl reads the list
  // during perform without copying it.
  std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_list);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  CURLcode result = sessions_->perform(curl);
  long status = 0;
  // libcurl reports 0 here when no status was received.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The size limit comes first because libcurl sees it only as a write error. libcurl's detailed
  // message comes next, then the generic text for the result code.
  std::string reason = transfer.body_too_large
                           ? fmt::format("the answer is larger than {} bytes", options_.max_body_bytes)
                       : error_buffer[0] != '\0' ? error_buffer
                                                 : curl_easy_strerror(result);

  // An answer counts only with a status code that HTTP has; the check comes before the code
  // is narrowed to an int.
  const bool valid_status = status >= 100 && status <= 599 && status == transfer.line_status;
  // An answer exists when the transfer finished, when on_body refused the body (headers came
  // first), or when a full header block and a status arrived before some other failure. A time-out
  // never counts, even after headers. For example, a reset after a 200's headers gives status 200
  // with a body error.
  const bool answered = result == CURLE_OK || transfer.body_too_large ||
                        (result != CURLE_OPERATION_TIMEDOUT && transfer.headers_complete && status > 0);
  // Where libcurl read "HTTP/1.1 2000" as 200 but line_status is 0, the send ends here as a
  // failure.
  if (answered && !valid_status)
    return std::unexpected("error sending request: the answer has no valid status");
  if (result == CURLE_OK) {
    return HttpResponse{static_cast<int>(status), std::move(transfer.headers), std::move(transfer.body)};
  }
  if (answered) {
    return HttpResponse{static_cast<int>(status), std::move(transfer.headers),
                        std::unexpected(fmt::format("error reading response body: {}", reason))};
  }
  // Nothing usable arrived, such as no connection, a time-out, or a break before the headers
  // ended.
  return std::unexpected(fmt::format("error sending request: {}", reason));
}

std::string status_text(int status) {
  static constexpr std::pair<int, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A linear scan of the table. An unlisted code such as 299 gives the unknown text.
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return fmt::format("{} {}", status, phrase);
  }
  return fmt::format("{} <unknown status code>", status);
}

}  // namespace mesalo
