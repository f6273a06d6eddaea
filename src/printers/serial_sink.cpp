#include "printers/serial_sink.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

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
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

SinkResult SerialSink::flush() {
  while (tcdrain(fd_) != 0) {
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
  return {};
}

std::expected<std::unique_ptr<ByteSink>, std::string> open_serial_sink(const std::string& port_name,
                                                                       SerialPortLister& ports) {
  auto listed = ports.list_ports();
  if (!listed) return std::unexpected(listed.error());
  bool known = std::any_of(listed->begin(), listed->end(),
                           [&](const SerialPortInfo& port) { return port.name == port_name; });
  if (!known) return std::unexpected(fmt::format("serial port not found: {}", port_name));

  // Opened non-blocking so that a port without carrier does not hold the open; blocking again
  // once CLOCAL is set.
  int fd = ::open(port_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_os_error_text());
  auto sink = std::make_unique<SerialSink>(fd);
  if (!isatty(fd)) return std::unexpected(fmt::format("not a serial port: {}", port_name));
  if (auto configured = configure_9600_8n1(fd); !configured) return std::unexpected(configured.error());
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_os_error_text());
  return sink;
}

}  // namespace mesalo::printers
