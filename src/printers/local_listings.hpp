#pragma once
// The serial and USB device listings. Blocking: they enumerate the system's devices.
#include <vector>

#include "printers/device_listing.hpp"
#include "printers/serial_ports.hpp"
#include "printers/usb_api.hpp"

namespace mesalo::printers {

// "serial:{name}" entries labelled "{name} ({product})", "{name} (USB)", "{name} (Bluetooth)"
// or the bare name.
std::vector<DeviceEntry> label_serial_ports(const std::vector<SerialPortInfo>& ports);
DeviceListing list_serial_entries(SerialPortLister& ports);

// Devices of the printer class, with a printer-class interface, or without interfaces, as
// "usb:vvvv:pppp" labelled "{manufacturer} {product}".
std::vector<DeviceEntry> label_usb_printers(const std::vector<UsbDeviceInfo>& devices);
DeviceListing list_usb_entries(UsbApi& usb);

}  // namespace mesalo::printers
