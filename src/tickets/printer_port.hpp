#pragma once
// What printing needs of printer access, behind one interface so papers can be printed to a
// recording sink in tests: which kind of printer an address names, its state, and its transport.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "printers/byte_sink.hpp"

namespace mesalo::tickets {

// The kind of printer an address names; the values are the test report's target_kind.
enum class PrinterKind : std::uint8_t { Network = 0, Spooler = 1, UsbOrSerial = 2 };

// Printer status codes.
inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusPaperOut = 1;
inline constexpr std::uint8_t kStatusCoverOpen = 2;
inline constexpr std::uint8_t kStatusUnreachable = 3;
inline constexpr std::uint8_t kStatusUnknown = 4;

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual PrinterKind kind(std::string_view address) = 0;
  // The status code of a network printer (its own answer) or a spooler printer (the spooler's);
  // never asked of USB and serial printers.
  virtual std::uint8_t query_status(std::string_view address) = 0;
  // Opens the printer's transport; failures in the "IO error: {}" form.
  virtual std::expected<std::unique_ptr<printers::ByteSink>, std::string> open_sink(
      std::string_view address) = 0;
};

}  // namespace mesalo::tickets
