#pragma once
// The byte-sink driver every paper is printed through: one per print, used by one thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace mesalo::printers {

// A driver's own failure text (the system's, the USB layer's, the serial layer's or the
// spooler's), not yet wrapped.
using SinkResult = std::expected<void, std::string>;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual SinkResult write(std::span<const std::uint8_t> bytes) = 0;
  virtual SinkResult flush() = 0;
};

// The printing error's displayed text: every transport failure reaches callers in this form.
inline std::string io_error(std::string_view underlying) {
  return fmt::format("IO error: {}", underlying);
}

}  // namespace mesalo::printers
