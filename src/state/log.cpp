/*
 * Prints each message to the console, then passes it with the given clock to append_log_line.
 * Standard output is flushed at once, while standard error is unbuffered by default.
 */
#include "state/log.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "state/log_file.hpp"

namespace mesalo::state {

void log_info(std::string_view message, const Clock& clock) {
  fmt::print(stdout, "{}\n", message);
  std::fflush(stdout);
  append_log_line(message, clock);
}

void log_error(std::string_view message, const Clock& clock) {
  fmt::print(stderr, "{}\n", message);
  append_log_line(fmt::format("ERRO {}", message), clock);
}

}  // namespace mesalo::state
