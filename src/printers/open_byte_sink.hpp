#pragma once
// Opens the right driver for a printer target.
#include <expected>
#include <memory>
#include <string>

#include "printers/byte_sink.hpp"
#include "printers/network_dialer.hpp"
#include "printers/printer_target.hpp"
#include "printers/serial_ports.hpp"
#include "printers/usb_api.hpp"
#include "winspool/spooler.hpp"

namespace mesalo::printers {

// The platform layers a print reaches printers through.
struct PrinterDevices {
  NetworkDialer* dialer;
  UsbApi* usb;
  SerialPortLister* serial_ports;
  winspool::Spooler* spooler;
};

// The real layers: sockets, libusb, libserialport + termios, CUPS.
PrinterDevices system_printer_devices();

// The error is already in the printing error's form, "IO error: {}".
std::expected<std::unique_ptr<ByteSink>, std::string> open_byte_sink(const PrinterTarget& target,
                                                                     const PrinterDevices& devices);

}  // namespace mesalo::printers
