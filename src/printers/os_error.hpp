#pragma once
#include <string>

namespace mesalo::printers {

// The system's message for an errno value, as "{message} (os error {code})".
std::string os_error_text(int code);
// The same for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace mesalo::printers
