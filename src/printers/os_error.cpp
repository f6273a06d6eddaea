#include "printers/os_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace mesalo::printers {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace mesalo::printers
