#include "printers/serial_sink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "printers/os_error.hpp"

namespace mesalo::printers {
namespace {

std::expected<void, std::string> configure_9600_8n1(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return std::unexpected(last_os_error_text());
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, B9600) != 0 || cfsetospeed(&settings, B9600) != 0) {
    return std::unexpected(last_os_error_text());
  }
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return std::unexpected(last_os_error_text());
  return {};
}

}  // namespace

SerialSink::~SerialSink() {
  ::close(fd_);
}

SinkResult SerialSink::write(std::span<const std::uint8_t> bytes) {
  // The port stays non-blocking: a printer that stops taking data (out of paper, flow held)
  // fails the write when the limit runs out instead of holding the caller.
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_os_error_text());
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(os_error_text(ETIMEDOUT));
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return std::unexpected(last_os_error_text());
  }
  return {};
}

SinkResult SerialSink::flush() {
  // Waits for the driver's output queue to empty, within the same limit as a write; only then
  // the last bytes still in the transmitter are drained, which takes no longer than they do.
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return std::unexpected(last_os_error_text());
    if (queued <= 0) break;
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(os_error_text(ETIMEDOUT));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  while (tcdrain(fd_) != 0) {
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
  return {};
}

std::expected<std::unique_ptr<ByteSink>, std::string> open_serial_sink(const std::string& port_name,
                                                                       SerialPortLister& ports,
                                                                       std::chrono::milliseconds limit) {
  auto listed = ports.list_ports();
  if (!listed) return std::unexpected(listed.error());
  bool known = std::any_of(listed->begin(), listed->end(),
                           [&](const SerialPortInfo& port) { return port.name == port_name; });
  if (!known) return std::unexpected(fmt::format("serial port not found: {}", port_name));

  // Opened non-blocking so that a port without carrier does not hold the open, and kept so:
  // writes wait for room within their limit.
  int fd = ::open(port_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_os_error_text());
  auto sink = std::make_unique<SerialSink>(fd, limit);
  if (!isatty(fd)) return std::unexpected(fmt::format("not a serial port: {}", port_name));
  if (auto configured = configure_9600_8n1(fd); !configured) return std::unexpected(configured.error());
  return sink;
}

}  // namespace mesalo::printers
