/*
 * Backs PrinterPort with the real printer layers. Each call parses the address afresh, and
 * anything not a network or winspool target counts as USB or serial. A status query that yields
 * nothing becomes kStatusNoStatus. system_printer_port builds one DevicePrinterPort on first use
 * and returns that same port to every caller.
 */
#include "tickets/printer_port.hpp"

#include "printer_health/target_status.hpp"
#include "printers/printer_target.hpp"

namespace mesalo::tickets {

PrinterKind DevicePrinterPort::kind(std::string_view address) {
  const printers::PrinterTarget target = printers::parse_printer_target(address);
  if (std::holds_alternative<printers::NetworkTarget>(target)) return PrinterKind::Network;
  if (std::holds_alternative<printers::WinspoolTarget>(target)) return PrinterKind::Spooler;
  return PrinterKind::UsbOrSerial;
}

printers::StatusCode DevicePrinterPort::query_status(std::string_view address) {
  return printer_health::query_target_status(printers::parse_printer_target(address), devices_)
      .value_or(printers::kStatusNoStatus);
}

std::expected<std::unique_ptr<printers::ByteSink>, std::string> DevicePrinterPort::open_sink(
    std::string_view address) {
  return printers::open_byte_sink(printers::parse_printer_target(address), devices_);
}

PrinterPort& system_printer_port() {
  static DevicePrinterPort port(printers::system_printer_devices());
  return port;
}

}  // namespace mesalo::tickets
