#pragma once
// Percent escapes of URLs and form data.
#include <string>
#include <string_view>

namespace mesalo::desktop {

// Decodes every "%XY" (two hex digits) to its byte; a "%" not followed by two hex digits stays
// as it is. The result may hold any bytes.
std::string percent_decode(std::string_view text);

// The bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace mesalo::desktop
