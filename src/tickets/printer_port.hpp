#pragma once
// What printing needs of printer access, behind one interface so papers can be printed to a
// recording sink in tests: which kind of printer an address names, its state, and its transport.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "printers/byte_sink.hpp"
#include "printers/open_byte_sink.hpp"
#include "printers/status_code.hpp"

namespace mesalo::tickets {

// The kind of printer an address names; the values are the test report's target_kind.
enum class PrinterKind : std::uint8_t { Network = 0, Spooler = 1, UsbOrSerial = 2 };

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual PrinterKind kind(std::string_view address) = 0;
  // The status code of a network printer (its own answer) or a spooler printer (the spooler's);
  // never asked of USB and serial printers.
  virtual printers::StatusCode query_status(std::string_view address) = 0;
  // Opens the printer's transport; failures in the "IO error: {}" form.
  virtual std::expected<std::unique_ptr<printers::ByteSink>, std::string> open_sink(
      std::string_view address) = 0;
};

// The port over the real printer layers: parses the address, asks a network printer itself
// (DLE EOT) or the spooler for a spooler printer's state, and opens the target's driver.
class DevicePrinterPort final : public PrinterPort {
 public:
  explicit DevicePrinterPort(printers::PrinterDevices devices) : devices_(devices) {}
  PrinterKind kind(std::string_view address) override;
  printers::StatusCode query_status(std::string_view address) override;
  std::expected<std::unique_ptr<printers::ByteSink>, std::string> open_sink(
      std::string_view address) override;

 private:
  printers::PrinterDevices devices_;
};

// The port over the system's sockets, USB, serial ports and spooler.
PrinterPort& system_printer_port();

}  // namespace mesalo::tickets
