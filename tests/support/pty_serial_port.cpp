/*
 * Opens a pseudo-terminal pair: the program under test opens the port side by its path, and the
 * test reads from the controller side. Both descriptors stay open until destruction. read collects
 * bytes from the controller until it has enough or a deadline passes.
 */
#include "support/pty_serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>

namespace mesalo::testing {

PtySerialPort::PtySerialPort() {
  char name[256] = {};
  if (openpty(&controller_, &port_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  path_ = name;
  // Raw on the port side too, so that no byte is translated before the program sets it up.
  termios settings{};
  tcgetattr(port_, &settings);
  cfmakeraw(&settings);
  tcsetattr(port_, TCSANOW, &settings);
}

PtySerialPort::~PtySerialPort() {
  ::close(port_);
  ::close(controller_);
}

std::vector<std::uint8_t> PtySerialPort::read(std::size_t count, std::chrono::milliseconds limit) {
  std::vector<std::uint8_t> bytes;
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The loop ends on count bytes, the deadline or end of input; each read takes up to 4096 bytes,
  // so the result may hold more than count.
  while (bytes.size() < count) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{controller_, POLLIN, 0};
    // A poll timeout or error returns to the deadline check, which ends the loop once no time is
    // left.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[4096];
    ssize_t n = ::read(controller_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of input, and any other failure also ends collection with the bytes read so
    // far.
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace mesalo::testing
