#pragma once
// The print spooler as the printing code sees it: list printers, open one, send a raw job and
// read its status word. The real one is CUPS; tests also use an in-memory spooler for states a
// real scheduler cannot be made to show.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mesalo::winspool {

// Status bits of a spooler printer, with the values the Windows spooler gives them.
namespace status_bits {
inline constexpr std::uint32_t kPaused = 0x1;
inline constexpr std::uint32_t kError = 0x2;
inline constexpr std::uint32_t kPaperJam = 0x8;
inline constexpr std::uint32_t kPaperOut = 0x10;
inline constexpr std::uint32_t kOffline = 0x80;
inline constexpr std::uint32_t kPrinting = 0x400;
inline constexpr std::uint32_t kTonerLow = 0x20000;
inline constexpr std::uint32_t kNoToner = 0x40000;
inline constexpr std::uint32_t kDoorOpen = 0x400000;
}  // namespace status_bits

// An opened spooler printer; closed when destroyed. One raw job at a time.
class SpoolerPrinter {
 public:
  virtual ~SpoolerPrinter() = default;
  // Starts a raw job with this document name.
  virtual std::expected<void, std::string> start_doc(std::string_view document_name) = 0;
  virtual std::expected<void, std::string> start_page() = 0;
  // May accept fewer bytes than given; the caller writes the rest.
  virtual std::expected<std::size_t, std::string> write(std::span<const std::uint8_t> bytes) = 0;
  virtual void end_page() = 0;
  // Hands the complete job to the printer.
  virtual std::expected<void, std::string> end_doc() = 0;
  // Drops a job whose bytes did not all go, so no partial ticket comes out.
  virtual void abort_doc() = 0;
  virtual std::expected<std::uint32_t, std::string> status_word() = 0;
};

class Spooler {
 public:
  virtual ~Spooler() = default;
  // Printer names in the spooler's order; the error is the spooler's text.
  virtual std::expected<std::vector<std::string>, std::string> list_printers() = 0;
  // The error is the spooler's text for why the printer cannot be opened.
  virtual std::expected<std::unique_ptr<SpoolerPrinter>, std::string> open(const std::string& name) = 0;
};

}  // namespace mesalo::winspool
