#pragma once
// The one HTTP client of the program, on libcurl. One value may be shared by any number of
// threads. A client keeps its connections open between requests and sends later requests on
// them (with the TLS sessions, the certificate store and name look-ups kept too); concurrent
// requests each use connections of their own from the client's small pool. Copies of a client
// share that pool; the connections close when the last copy is dropped.
//
// A send tells apart three outcomes the backend callers judge differently: the request did
// not get an answer (transport failure), an answer came with a status, and the answer's body
// could not be read to its end. The client never logs anything: URLs may carry tokens and
// bodies may carry credentials.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesalo {

class CurlSessions;

enum class HttpMethod { Get, Post, Patch, Delete };

std::string_view method_name(HttpMethod method);

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// What a request carries, which decides how it is bounded and sent.
enum class Payload {
  // Backend reads and writes: the whole exchange within the client's total time-out, and a
  // request whose kept connection turns out to be closed is sent again on a new one.
  Small,
  // An upload whose size, not a fixed time, decides how long it needs on a slow link: limited
  // by progress (the client's slowest rate over a window) instead, and sent on a connection of
  // its own, so that one send never carries it twice.
  Upload,
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  // Sent in this order, names as written.
  std::vector<HttpHeader> headers;
  // Sent only when present (an empty text is sent as an empty body).
  std::optional<std::string> body;
  Payload payload = Payload::Small;

  HttpRequest& add_header(std::string name, std::string value);
};

struct HttpResponse {
  // 100 to 599: an answer with any other code is a transport failure.
  int status = 0;
  // Received headers of the final answer, in order, names as the server wrote them.
  std::vector<HttpHeader> headers;
  // The whole body, or the description of why it could not be read to its end.
  std::expected<std::string, std::string> body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole exchange, from the first byte sent to the last byte received.
  std::chrono::milliseconds total_timeout{60'000};
  // Uploads instead fail when fewer than `slowest_rate` bytes a second move, on average, for a
  // whole `slowest_rate_window`.
  std::size_t slowest_rate = 1024;
  std::chrono::seconds slowest_rate_window{30};
  // The largest answer body read; a longer one is an unreadable body. Backend answers are a
  // few kilobytes to a few hundred.
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  // Connections are kept and reused; false opens one per request (for comparisons).
  bool keep_connections = true;
  // A PEM file of certificate authorities trusted instead of the system's (tests only).
  std::string ca_file{};
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});

  // The answer, or the description of a transport failure (no connection, name look-up,
  // TLS, time-out, an answer broken before its headers ended). Never follows redirects; TLS
  // peers are verified.
  std::expected<HttpResponse, std::string> send(const HttpRequest& request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClientOptions options_;
  std::shared_ptr<CurlSessions> sessions_;
};

// "404 Not Found"; a code without a standard reason phrase gives "{code} <unknown status code>".
std::string status_text(int status);

}  // namespace mesalo
