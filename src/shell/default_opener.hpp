#pragma once
// Opens an address or a file with the desktop's default handler (GIO). The handler is started
// with an argument list; no shell ever reads the text.
#include <expected>
#include <string>
#include <string_view>

namespace mesalo::shell {

std::expected<void, std::string> open_with_default_handler(std::string_view uri);

// A local file's path turned into a file:// address first.
std::expected<void, std::string> open_file_with_default_handler(std::string_view path);

}  // namespace mesalo::shell
