/*
 * A loopback TCP server for tests that runs on one background thread, started by the constructor
 * and joined by the destructor. The thread polls a wake pipe, the listener and its client sockets.
 * It gives each accepted connection a record in records_, appends each byte it reads, and answers
 * status and model requests it spots through a two-byte window. Test threads change shared
 * settings under mutex_; set_mode only stores a wanted mode and wakes the thread, which applies
 * it. Every change to records_ or mode_ notifies changed_, so the wait_for_* predicates are
 * rechecked.
 */
#include "support/fake_printer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace mesalo::testing {
namespace {

sockaddr_in loopback(const std::string& host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127)
    throw std::runtime_error("a fake printer listens on a 127.0.0.0/8 address only: " + host);
  return address;
}

int bound_socket(const std::string& host, std::uint16_t port) {
  // Non-blocking, so the accept4 drain loop in release_backlog ends with an error once the queue
  // is empty. SO_REUSEADDR lets a fixed port be bound again soon after Refuse closed it.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = loopback(host, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error(fmt::format("bind to {}:{} failed: {}", host, port, std::strerror(errno)));
  }
  return fd;
}

// With port 0 the kernel chose the port at bind; getsockname reads that choice back.
std::uint16_t local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// The socket is non-blocking, so on EAGAIN this waits up to 100 ms for room and retries.
// MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. Any other error
// drops the rest of the reply without reporting it.
void send_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// A connection's bytes without status (10 04 n) and model (1D 49 43) requests.
std::vector<std::uint8_t> without_queries(const std::vector<std::uint8_t>& bytes) {
  // Only decides whether a record counts as a job: 10 04 01 1B 40 leaves 1B 40, so it is a job. 10
  // 04 05 is not a status request and is kept.
  std::vector<std::uint8_t> rest;
  for (std::size_t i = 0; i < bytes.size();) {
    if (i + 2 < bytes.size() && bytes[i] == 0x10 && bytes[i + 1] == 0x04 && bytes[i + 2] >= 1 &&
        bytes[i + 2] <= 4) {
      i += 3;
    } else if (i + 2 < bytes.size() && bytes[i] == 0x1D && bytes[i + 1] == 0x49 && bytes[i + 2] == 0x43) {
      i += 3;
    } else {
      rest.push_back(bytes[i++]);
    }
  }
  return rest;
}

}  // namespace

FakePrinter::FakePrinter() : FakePrinter(Place{}) {}

FakePrinter::FakePrinter(Place place) : host_(std::move(place.host)), port_(place.port) {
  for (std::uint8_t n = 1; n <= 4; ++n) status_replies_[n] = std::vector<std::uint8_t>{kReadyReply};
  model_reply_ = std::vector<std::uint8_t>{'_', 'P', 'O', 'S', '-', '8', '0', 0};
  // Both ends are non-blocking, so wake never blocks on a full pipe and the drain loop in run
  // stops once the pipe is empty.
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  open_listener();
  // Replaces a requested port 0 with the real one, so Refuse followed by reopening binds the same
  // port.
  port_ = local_port(listener_);
  // Started last, so run sees the listener, the pipe and the default replies already in place.
  thread_ = std::thread([this] { run(); });
}

// stopping_ is set under the lock so that run reads it. The join comes before any close, so no
// descriptor is closed while the thread still polls it.
FakePrinter::~FakePrinter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  for (Client& client : clients_) ::close(client.fd);
  release_backlog();
  close_listener();
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string FakePrinter::address() const {
  return fmt::format("{}:{}", host_, port_);
}

void FakePrinter::set_mode(Mode mode) {
  std::unique_lock lock(mutex_);
  wanted_mode_ = mode;
  lock.unlock();
  wake();
  lock.lock();
  // Returns only once the server thread has applied the wanted mode, or when stopping has begun.
  changed_.wait(lock, [&] { return mode_ == wanted_mode_ || stopping_; });
}

void FakePrinter::set_status_reply(std::uint8_t n, std::optional<std::vector<std::uint8_t>> reply) {
  std::lock_guard lock(mutex_);
  status_replies_[n] = std::move(reply);
}

void FakePrinter::set_cut_after(std::optional<std::size_t> bytes) {
  std::lock_guard lock(mutex_);
  cut_after_ = bytes;
}

void FakePrinter::set_model_reply(std::optional<std::vector<std::uint8_t>> reply) {
  std::lock_guard lock(mutex_);
  model_reply_ = std::move(reply);
}

std::size_t FakePrinter::connection_count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

std::vector<FakePrinter::Connection> FakePrinter::connections() const {
  std::lock_guard lock(mutex_);
  return records_;
}

// The caller must hold mutex_. Each job keeps all its bytes, queries included.
std::vector<std::vector<std::uint8_t>> FakePrinter::jobs_locked() const {
  std::vector<std::vector<std::uint8_t>> jobs;
  for (const Connection& record : records_) {
    if (record.closed && !without_queries(record.bytes).empty()) jobs.push_back(record.bytes);
  }
  return jobs;
}

std::vector<std::vector<std::uint8_t>> FakePrinter::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_locked();
}

bool FakePrinter::wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // False on timeout. CloseOnAccept connections count too.
  return changed_.wait_for(lock, limit, [&] { return records_.size() >= count; });
}

std::vector<std::vector<std::uint8_t>> FakePrinter::wait_for_jobs(std::size_t count,
                                                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The wait's result is ignored, so after a timeout fewer than count jobs may come back.
  changed_.wait_for(lock, limit, [&] { return jobs_locked().size() >= count; });
  return jobs_locked();
}

std::vector<std::vector<std::uint8_t>> FakePrinter::wait_for_jobs_where(
    const JobsCheck& done, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return done(jobs_locked()); });
  return jobs_locked();
}

std::uint16_t FakePrinter::unused_port() {
  int fd = bound_socket("127.0.0.1", 0);
  std::uint16_t port = local_port(fd);
  ::close(fd);
  return port;
}

void FakePrinter::wake() {
  char byte = 1;
  // A failed write means the pipe already holds bytes, so poll wakes anyway.
  [[maybe_unused]] ssize_t ignored = ::write(wake_pipe_[1], &byte, 1);
}

void FakePrinter::open_listener() {
  listener_ = bound_socket(host_, port_);
  if (::listen(listener_, 16) != 0) throw std::runtime_error("listen failed");
}

void FakePrinter::close_listener() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void FakePrinter::fill_backlog() {
  // With a backlog of 0 the queue holds one connection; the next handshake is dropped and its
  // connect stays pending. Once a filler stays pending, every later connect hangs too.
  ::listen(listener_, 0);
  // connect on a non-blocking socket normally reports in progress. A filler that is still pending
  // after 200 ms means the queue is full, so filling stops, with at most 64 fillers.
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = loopback(host_, port_);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    backlog_fillers_.push_back(fd);
    if (rc == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0) break;
  }
}

// Fillers are closed first, and then anything still queued is accepted and closed. Restoring a
// backlog of 16 undoes the 0 set by fill_backlog.
void FakePrinter::release_backlog() {
  for (int fd : backlog_fillers_) ::close(fd);
  backlog_fillers_.clear();
  if (listener_ < 0) return;
  // Take the fillers out of the queue without recording them.
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ::close(fd);
  }
  ::listen(listener_, 16);
}

// Runs on the server thread. Socket work happens outside the lock and only mode_ is written under
// it. The backlog of a previous FullBacklog is released first, because a reopened listener must
// not keep backlog 0.
void FakePrinter::apply_mode(Mode mode) {
  if (mode_ == Mode::FullBacklog) release_backlog();
  if (mode == Mode::Refuse) {
    close_listener();
  } else if (listener_ < 0) {
    open_listener();
  }
  if (mode == Mode::FullBacklog) fill_backlog();
  std::lock_guard lock(mutex_);
  mode_ = mode;
  changed_.notify_all();
}

void FakePrinter::handle_readable(Client& client) {
  std::uint8_t buffer[4096];
  // One read of at most 4096 bytes per wakeup. A return of 0 (the peer closed) or any error other
  // than EINTR or EAGAIN closes the client below.
  ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;

  std::vector<std::vector<std::uint8_t>> replies;
  {
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      records_[client.record].closed = true;
      changed_.notify_all();
      ::close(client.fd);
      // fd -1 marks the client for removal by run.
      client.fd = -1;
      return;
    }
    auto& bytes = records_[client.record].bytes;
    // Example: with cut_after_ 10, 6 bytes recorded and 8 arriving, 14 >= 10, so 4 more are
    // recorded. A linger time of 0 makes close send a reset.
    if (cut_after_ && bytes.size() + static_cast<std::size_t>(n) >= *cut_after_) {
      bytes.insert(bytes.end(), buffer, buffer + (*cut_after_ - bytes.size()));
      records_[client.record].closed = true;
      changed_.notify_all();
      linger reset{1, 0};
      setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(client.fd);
      client.fd = -1;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      std::uint8_t b = buffer[i];
      bytes.push_back(b);
      // previous carries across reads, so a request split as 10 | 04 01 is still answered. seen >=
      // 2 keeps the zero-filled window from matching at the start.
      bool window_full = client.seen >= 2;
      if (window_full && client.previous[0] == 0x10 && client.previous[1] == 0x04 && b >= 1 && b <= 4) {
        auto& reply = status_replies_[b];
        if (mode_ == Mode::Answer && reply) replies.push_back(*reply);
      } else if (window_full && client.previous[0] == 0x1D && client.previous[1] == 0x49 && b == 0x43) {
        if (mode_ == Mode::Answer && model_reply_) replies.push_back(*model_reply_);
      }
      client.previous[0] = client.previous[1];
      client.previous[1] = b;
      ++client.seen;
    }
    changed_.notify_all();
  }
  // Sent after the lock is released, so the polling in send_all never blocks test threads that are
  // waiting on mutex_.
  for (const auto& reply : replies) send_all(client.fd, reply);
}

void FakePrinter::run() {
  for (;;) {
    Mode wanted;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      wanted = wanted_mode_;
    }
    if (wanted != mode_) apply_mode(wanted);

    // In FullBacklog the listener is not polled, so its queue stays full. Index 0 is always the
    // wake pipe, and index 1 is the listener only when accepting.
    bool accepting = listener_ >= 0 && mode_ != Mode::FullBacklog;
    std::vector<pollfd> fds;
    fds.push_back({wake_pipe_[0], POLLIN, 0});
    if (accepting) fds.push_back({listener_, POLLIN, 0});
    std::size_t first_client = fds.size();
    // A stalled printer reads nothing, so its clients are not watched at all.
    if (mode_ != Mode::Stalled) {
      for (const Client& client : clients_) fds.push_back({client.fd, POLLIN, 0});
    }

    // A failed poll, such as one cut short by a signal, just starts the loop again.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;

    if (fds[0].revents != 0) {
      char drain[64];
      while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
      }
    }
    for (std::size_t i = first_client; i < fds.size(); ++i) {
      // clients_ is unchanged since fds was built, so i - first_client still names the same
      // client.
      if (fds[i].revents != 0) handle_readable(clients_[i - first_client]);
    }
    // Erased after the loop, not during it, so the indices above stay valid.
    std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });

    if (accepting && fds[1].revents != 0) {
      // One accept per wakeup; other queued connections keep the listener readable for the next
      // poll.
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      records_.push_back({});
      // The record is left empty and closed, so jobs() leaves it out while connection_count counts
      // it.
      if (mode_ == Mode::CloseOnAccept) {
        records_.back().closed = true;
        ::close(fd);
      } else {
        clients_.push_back({fd, records_.size() - 1, {0, 0}, 0});
      }
      changed_.notify_all();
    }
  }
}

}  // namespace mesalo::testing
