#pragma once
// The program's own page: served from inside the binary under the scheme "mesalo". The window
// shows nothing else: every navigation to another scheme is refused.
#include <string_view>

namespace mesalo::shell {

inline constexpr std::string_view kOwnScheme = "mesalo";
inline constexpr std::string_view kStartUri = "mesalo://app/";

// True when `uri` is at the scheme "mesalo" (the scheme compared without letter case).
bool is_own_page_uri(std::string_view uri);

}  // namespace mesalo::shell
