#pragma once
// How every component reports: the message goes to standard output (information) or standard
// error (errors) first, then to the log file, an error prefixed with "ERRO ". Messages begin
// with a bracketed component tag such as "[app]" or "[print-bridge]".
#include <string_view>

#include "support/clock.hpp"

namespace mesalo::state {

void log_info(std::string_view message, const Clock& clock = system_clock());
void log_error(std::string_view message, const Clock& clock = system_clock());

}  // namespace mesalo::state
