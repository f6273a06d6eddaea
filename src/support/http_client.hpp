#pragma once
// The one HTTP client of the program, on libcurl. One value may be shared by any number of
// threads. A client keeps its connections open between requests and sends later requests on
// them (with the TLS sessions, the certificate store and name look-ups kept too); concurrent
// requests each take a transfer handle of their own from the client's small pool. Copies of a
// client share that pool; the connections close when the last copy is dropped.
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

enum class HttpMethod { Get, Post, Patch, Delete };

std::string_view method_name(HttpMethod method);

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  // Sent in this order, names as written.
  std::vector<HttpHeader> headers;
  // Sent only when present (an empty text is sent as an empty body).
  std::optional<std::string> body;

  HttpRequest& add_header(std::string name, std::string value);
};

struct HttpResponse {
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
  class HandlePool;
  HttpClientOptions options_;
  std::shared_ptr<HandlePool> pool_;
};

// "404 Not Found"; a code without a standard reason phrase gives "{code} <unknown status code>".
std::string status_text(int status);

}  // namespace mesalo
