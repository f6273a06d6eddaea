/*
 * Serves HTTP/1.1 on the loopback interface for test peers. The constructor binds and listens,
 * then starts an acceptor thread that polls the listening socket and gives each accepted
 * connection its own thread running serve(). serve() parses requests one after another from a
 * per-connection buffer, passes each RawRequest to the handler, and writes the RawReply in the way
 * its Delivery asks. Every wait polls in 50 ms slices or sleeps on stop_cv_, so stop() can end
 * them all; stop() joins the acceptor before the connection threads.
 */
#include "support/fake_backend/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

namespace mesalo::fake {

namespace {

// Compares ASCII letters without regard to case; strings of different length never match. The cast
// to unsigned char keeps tolower away from negative values.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// send may write only part of the data, so this loops until all of it is sent. MSG_NOSIGNAL makes
// a peer that already closed give an error instead of a SIGPIPE that would end the test process.
// EINTR is retried, and any other failure or a zero-byte send gives false.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Keeps the text after the first space of status_text. If there is no space, find gives npos, and
// npos + 1 wraps to 0, so the whole text is kept.
std::string reason_of(int status) {
  std::string text = status_text(status);
  return text.substr(text.find(' ') + 1);
}

}  // namespace

// The first match in the order received wins, so a repeated header is seen only through its first
// copy.
std::optional<std::string> RawRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

HttpServer::HttpServer(Handler handler, std::uint16_t port) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  // With port 0 the system picks the port, so the actual port is read back from the bound socket.
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  stop();
}

std::string HttpServer::url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void HttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under mutex_ keeps a thread inside sleep_unless_stopped from missing the
    // notification between checking the flag and starting to wait. A second call returns here.
    if (stopping_.exchange(true)) return;
  }
  stop_cv_.notify_all();
  // The acceptor is joined first, so no connection can be added after the list is swapped out
  // below.
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  // The joins happen outside the lock because connection threads take mutex_ in
  // sleep_unless_stopped.
  for (auto& c : connections) c.thread.join();
  ::close(listen_fd_);
}

// Polls in 50 ms slices, so stopping_ is checked at least that often. Hang-up and error events
// also count as readable; the recv that follows then fails.
bool HttpServer::wait_readable(int fd) {
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 50);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// True when the whole delay passed, false as soon as stop() ran.
bool HttpServer::sleep_unless_stopped(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void HttpServer::accept_loop() {
  while (wait_readable(listen_fd_)) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The count goes up before the stop check, so a connection closed during shutdown is still
    // counted.
    ++accepted_;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    // Threads of connections that ended are joined here, so a long manual run does not pile
    // them up.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    // The thread sets done only after closing its socket, so the loop above joins only threads
    // that have already finished.
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back(Connection{std::thread([this, fd, done] {
                                        serve(fd);
                                        ::close(fd);
                                        done->store(true);
                                      }),
                                      done});
  }
}

void HttpServer::serve(int fd) {
  std::string buffer;
  char chunk[16384];
  auto read_more = [&]() -> bool {
    if (!wait_readable(fd)) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };

  // The buffer can hold bytes of a next pipelined request, which the erase below keeps for the
  // next pass.
  for (std::size_t served = 0;; ++served) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more()) return;
    }
    RawRequest request;
    request.index_on_connection = served;
    std::string_view head(buffer.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    std::size_t s1 = request_line.find(' ');
    std::size_t s2 = request_line.rfind(' ');
    // A request line with fewer than two spaces drops the connection without an answer.
    if (s1 == std::string_view::npos || s2 == s1) return;
    request.method = std::string(request_line.substr(0, s1));
    // The target runs from the first space to the last, so "GET /a b HTTP/1.1" gives "/a b".
    request.target = std::string(request_line.substr(s1 + 1, s2 - s1 - 1));
    std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string_view::npos) end = head.size();
      std::string_view line = head.substr(pos, end - pos);
      // Lines without a colon are skipped. Only leading blanks are stripped from a value.
      if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
      }
      pos = end + 2;
    }
    // A request without Content-Length is taken as having no body. A value that is not all digits
    // drops the connection.
    std::size_t length = 0;
    if (auto cl = request.header("Content-Length")) {
      auto [end, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
      if (ec != std::errc() || end != cl->data() + cl->size()) return;
    }
    std::size_t body_start = head_end + 4;
    while (buffer.size() < body_start + length) {
      if (!read_more()) return;
    }
    request.body = buffer.substr(body_start, length);
    buffer.erase(0, body_start + length);

    RawReply reply;
    try {
      reply = handler_(request);
    } catch (const std::exception& e) {
      reply = RawReply{500, {{"Content-Type", "text/plain"}}, std::string("fake peer failed: ") + e.what()};
    }
    if (reply.delay.count() > 0 && !sleep_unless_stopped(reply.delay)) return;
    if (reply.delivery == Delivery::CloseWithoutAnswer) return;
    if (reply.delivery == Delivery::Verbatim) {
      write_all(fd, reply.body);
      return;
    }

    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason_of(reply.status));
    for (const auto& h : reply.headers) out += fmt::format("{}: {}\r\n", h.name, h.value);
    // 204 and 304 get no Content-Length and no body, whatever the reply holds.
    bool no_body = reply.status == 204 || reply.status == 304;
    if (!no_body) out += fmt::format("Content-Length: {}\r\n", reply.body.size());
    out += "\r\n";
    if (reply.delivery == Delivery::CutBody) {
      // The headers announce the whole body but only half is written. A 10-byte body sends
      // Content-Length: 10, then 5 bytes, then the connection closes.
      write_all(fd, out + reply.body.substr(0, reply.body.size() / 2));
      return;
    }
    if (reply.delivery == Delivery::StallAfterHalf) {
      if (write_all(fd, out + reply.body.substr(0, reply.body.size() / 2)))
        (void)sleep_unless_stopped(std::chrono::hours(1));
      return;
    }
    // A 5-byte body takes about one second. The connection then stays open for the next request,
    // whatever its Connection header says.
    if (reply.delivery == Delivery::Trickle) {
      if (!write_all(fd, out)) return;
      for (char byte : reply.body) {
        if (!sleep_unless_stopped(std::chrono::milliseconds(200)) || !write_all(fd, std::string(1, byte)))
          return;
      }
      continue;
    }
    if (!no_body) out += reply.body;
    if (!write_all(fd, out)) return;
    if (reply.delivery == Delivery::CloseAfterAnswer) return;
    // A client's "Connection: close" (any case) ends the loop after the answer is sent.
    auto connection = request.header("Connection");
    if (connection && same_name(*connection, "close")) return;
  }
}

}  // namespace mesalo::fake
