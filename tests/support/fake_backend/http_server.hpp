#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for test peers. It keeps each request exactly as it
// came (method, raw target, headers in order with their names as written, body) and can
// misbehave on purpose: close without answering, cut a body short, or stall.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/http_client.hpp"

namespace mesalo::fake {

struct RawRequest {
  std::string method;
  std::string target;  // as received: path and raw query
  std::string path;    // target before "?"
  std::string query;   // target after "?", not decoded
  std::vector<HttpHeader> headers;
  std::string body;
  // 0 for the first request of its connection, 1 for the next, and so on.
  std::size_t index_on_connection = 0;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class Delivery {
  Normal,
  // Close the connection without writing anything.
  CloseWithoutAnswer,
  // Write the status line and headers announcing the whole body, then half of it, then close.
  CutBody,
  // Answer in full, then close the connection without announcing it (as a server whose idle
  // time-out ran out does).
  CloseAfterAnswer,
  // Write the status line and headers, then the body one byte every 200 ms (a link that barely
  // moves, yet never stalls).
  Trickle,
  // Write the status line and headers announcing the whole body, then half of it, then nothing
  // more until the server stops (a link that went silent).
  StallAfterHalf,
  // Write `body` as the whole answer, status line and headers included, byte for byte, then
  // close the connection (for answers no well-formed server would write).
  Verbatim,
};

struct RawReply {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::string body;
  Delivery delivery = Delivery::Normal;
  // Held back this long before anything is written (the server's stop ends the wait).
  std::chrono::milliseconds delay{0};
};

class HttpServer {
 public:
  using Handler = std::function<RawReply(const RawRequest&)>;

  // Listens on 127.0.0.1 at `port` (0: a free port chosen by the system).
  explicit HttpServer(Handler handler, std::uint16_t port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string url() const;

  void stop();

  // Connections accepted since the start.
  std::size_t accepted_connections() const { return accepted_.load(); }

 private:
  void accept_loop();
  void serve(int fd);
  bool wait_readable(int fd);
  bool sleep_unless_stopped(std::chrono::milliseconds delay);

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Connection> connections_;
  std::thread acceptor_;
};

}  // namespace mesalo::fake
