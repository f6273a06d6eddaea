#pragma once
#include <string_view>

namespace mesalo::app_identity {
// The configured name; the window title is the same word.
inline constexpr std::string_view product_name = "Mesalo";
// The name the page, tray, notifications and log show.
inline constexpr std::string_view display_name = "Mesalo Impressão";
inline constexpr std::string_view version = "0.2.7";
inline constexpr std::string_view identifier = "com.mesalo.desktop";
}  // namespace mesalo::app_identity
