/*
 * Wraps one TCP socket descriptor, owning its close, and provides read and write time-outs and
 * whole-buffer sends. write_all blocks under whatever send time-out is set. write_all_within turns
 * a deadline into a shrinking send time-out before each send, so the total stays within the limit.
 * Errors come back as the system's text.
 */
#include "printers/tcp_connection.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>

#include "printers/os_error.hpp"

namespace mesalo::printers {
namespace {

std::expected<void, std::string> set_timeout(int fd, int option, std::chrono::milliseconds limit) {
  timeval tv{};
  // Splits the milliseconds: 1500 gives 1 s and 500000 µs. A zero limit gives a zeroed timeval,
  // which for these socket options means no time-out.
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return std::unexpected(last_os_error_text());
  return {};
}

}  // namespace

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  // Guards against self-assignment, which would otherwise close the descriptor and then keep it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::expected<void, std::string> TcpConnection::set_read_timeout(std::chrono::milliseconds limit) {
  return set_timeout(fd_, SO_RCVTIMEO, limit);
}

std::expected<void, std::string> TcpConnection::set_write_timeout(std::chrono::milliseconds limit) {
  return set_timeout(fd_, SO_SNDTIMEO, limit);
}

std::expected<void, std::string> TcpConnection::write_all(std::span<const std::uint8_t> bytes) {
  return send_all(bytes, std::nullopt);
}

std::expected<void, std::string> TcpConnection::write_all_within(std::span<const std::uint8_t> bytes,
                                                                 std::chrono::milliseconds limit) {
  return send_all(bytes, std::chrono::steady_clock::now() + limit);
}

std::expected<void, std::string> TcpConnection::send_all(
    std::span<const std::uint8_t> bytes, std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (deadline) {
      // Rounded up, so 0.4 ms left gives 1 ms rather than a zero time-out, which would mean
      // waiting without limit.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(os_error_text(ETIMEDOUT));
      // The shrunk time-out stays on the socket afterwards, so a later write_all runs under the
      // last value set here.
      if (auto set = set_write_timeout(left); !set) return set;
    }
    // MSG_NOSIGNAL makes a peer that has closed report EPIPE here instead of raising SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The send time-out ran out: said as a time-out, not as "try again".
      if (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))
        return std::unexpected(os_error_text(ETIMEDOUT));
      return std::unexpected(last_os_error_text());
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::size_t, std::string> TcpConnection::read_some(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // Zero means the peer closed its side or the buffer was empty. A receive time-out comes back
    // as the system's error text.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
}

}  // namespace mesalo::printers
