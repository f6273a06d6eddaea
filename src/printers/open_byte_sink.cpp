/*
 * Chooses the driver for a printer target by visiting its variant alternative. Each lambda uses
 * one of the platform layers in PrinterDevices, and any open failure is rewrapped in the IO error
 * form.
 */
#include "printers/open_byte_sink.hpp"

#include "printers/network_sink.hpp"
#include "printers/serial_sink.hpp"
#include "printers/usb_sink.hpp"
#include "printers/winspool_sink.hpp"
#include "winspool/cups_spooler.hpp"

namespace mesalo::printers {
namespace {

// Merges the lambdas into one visitor. std::visit needs a match for every alternative, so a new
// target kind without a lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

PrinterDevices system_printer_devices() {
  return PrinterDevices{&system_dialer(), &system_usb(), &system_serial_ports(), &winspool::system_spooler()};
}

std::expected<std::unique_ptr<ByteSink>, std::string> open_byte_sink(const PrinterTarget& target,
                                                                     const PrinterDevices& devices) {
  auto opened = std::visit(
      Overloaded{
          [&](const NetworkTarget& t) { return open_network_sink(t.host, t.port, *devices.dialer); },
          [&](const UsbTarget& t) { return open_usb_sink(t.vendor_id, t.product_id, *devices.usb); },
          [&](const SerialTarget& t) { return open_serial_sink(t.port, *devices.serial_ports); },
          [&](const WinspoolTarget& t) { return open_winspool_sink(t.name, *devices.spooler); },
      },
      target);
  // All four lambdas return the same expected type, so the wrapping is done once here for every
  // driver's error.
  if (!opened) return std::unexpected(io_error(opened.error()));
  return opened;
}

}  // namespace mesalo::printers
