/*
 * Turns serial-port and USB enumerations into device entries, each with an address target and a
 * readable label. Each list_* function calls its lister once and turns an enumeration failure into
 * an error listing. Otherwise it hands the records to the matching label_* function, which keeps
 * the input order.
 */
#include "printers/local_listings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "printers/printer_target.hpp"

namespace mesalo::printers {

std::vector<DeviceEntry> label_serial_ports(const std::vector<SerialPortInfo>& ports) {
  std::vector<DeviceEntry> entries;
  for (const SerialPortInfo& port : ports) {
    std::string label;
    // The label depends on the port's kind. A USB port "ttyUSB0" without a product string becomes
    // "ttyUSB0 (USB)", and with one it becomes "ttyUSB0 (product)". PCI and unknown ports keep the
    // bare name.
    switch (port.kind) {
      case SerialPortKind::Usb:
        label = port.product ? fmt::format("{} ({})", port.name, *port.product)
                             : fmt::format("{} (USB)", port.name);
        break;
      case SerialPortKind::Bluetooth:
        label = fmt::format("{} (Bluetooth)", port.name);
        break;
      case SerialPortKind::Pci:
      case SerialPortKind::Unknown:
        label = port.name;
        break;
    }
    entries.push_back({serial_address(port.name), std::move(label)});
  }
  return entries;
}

DeviceListing list_serial_entries(SerialPortLister& ports) {
  auto listed = ports.list_ports();
  if (!listed)
    return device_listing_error(fmt::format("não foi possível listar portas seriais: {}", listed.error()));
  return DeviceListing{label_serial_ports(*listed), std::nullopt};
}

std::vector<DeviceEntry> label_usb_printers(const std::vector<UsbDeviceInfo>& devices) {
  std::vector<DeviceEntry> entries;
  for (const UsbDeviceInfo& device : devices) {
    bool printer_interface =
        std::any_of(device.interfaces.begin(), device.interfaces.end(),
                    [](const UsbInterface& i) { return i.class_code == kUsbClassPrinter; });
    // A device is kept when its own class is the printer class, when it reports no interfaces at
    // all, or when any of its interfaces is of the printer class. All other devices are skipped.
    if (device.class_code != kUsbClassPrinter && !device.interfaces.empty() && !printer_interface) continue;
    std::string base =
        device.product ? *device.product
                       : fmt::format("Dispositivo USB {:04x}:{:04x}", device.vendor_id, device.product_id);
    std::string label = device.manufacturer ? fmt::format("{} {}", *device.manufacturer, base) : base;
    entries.push_back({usb_address(device.vendor_id, device.product_id), std::move(label)});
  }
  return entries;
}

DeviceListing list_usb_entries(UsbApi& usb) {
  auto devices = usb.list_devices();
  if (!devices)
    return device_listing_error(fmt::format("não foi possível listar dispositivos USB: {}", devices.error()));
  return DeviceListing{label_usb_printers(*devices), std::nullopt};
}

}  // namespace mesalo::printers
