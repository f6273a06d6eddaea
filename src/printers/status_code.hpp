#pragma once
// The printer status code shared by the whole program.
#include <cstdint>

namespace mesalo::printers {

using StatusCode = std::uint8_t;

inline constexpr StatusCode kStatusReady = 0;  // no paper or cover problem reported
inline constexpr StatusCode kStatusPaperOut = 1;
inline constexpr StatusCode kStatusCoverOpen = 2;
inline constexpr StatusCode kStatusUnreachable = 3;  // does not resolve, or no TCP connection
inline constexpr StatusCode kStatusNoStatus = 4;     // no usable answer, or never asked (USB, serial)

}  // namespace mesalo::printers
