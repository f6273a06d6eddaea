/*
 * Checks the synchronous listings that the jobs wrap. list_serial_entries labels each port, and
 * list_usb_entries keeps printer-like USB devices and names them. A failed enumeration becomes the
 * listing's erro, prefixed with text naming the layer. discover_serial_for_painel turns serial
 * entries into FoundPrinter rows tagged "serial".
 */
#include "printers/local_listings.hpp"

#include <gtest/gtest.h>

#include "printers/found_printer.hpp"
#include "support/fake_usb.hpp"
#include "support/pty_serial_port.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakeUsb;
using mesalo::testing::printer_device;
using mesalo::testing::ScriptedSerialPorts;

TEST(SerialListing, LabelsEachPortByItsKind) {
  ScriptedSerialPorts ports;
  // A description given by the layer is used as it stands. Without one, USB ports get "(USB)" and
  // Bluetooth ports "(Bluetooth)", while PCI and unknown ports get the bare path.
  ports.ports = {
      {"COM3", SerialPortKind::Usb, "USB Serial Device (COM3)"},
      {"COM4", SerialPortKind::Usb, {}},
      {"COM1", SerialPortKind::Pci, {}},
      {"COM5", SerialPortKind::Bluetooth, {}},
      {"/dev/ttyS9", SerialPortKind::Unknown, {}},
  };
  DeviceListing listing = list_serial_entries(ports);
  EXPECT_EQ(json::dump(to_json(listing)),
            R"j({"dispositivos":[{"target":"serial:COM3","label":"COM3 (USB Serial Device (COM3))"},)j"
            R"j({"target":"serial:COM4","label":"COM4 (USB)"},{"target":"serial:COM1","label":"COM1"},)j"
            R"j({"target":"serial:COM5","label":"COM5 (Bluetooth)"},)j"
            R"j({"target":"serial:/dev/ttyS9","label":"/dev/ttyS9"}],"erro":null})j");
}

TEST(SerialListing, EnumerationFailureBecomesTheListingsError) {
  ScriptedSerialPorts ports;
  ports.error = "Permission denied";
  EXPECT_EQ(json::dump(to_json(list_serial_entries(ports))),
            R"j({"dispositivos":[],"erro":"não foi possível listar portas seriais: Permission denied"})j");
  ports.ports = {};
  ports.error.reset();
  // With the error cleared and no ports, erro is null rather than a message, and the device array
  // is empty.
  EXPECT_EQ(json::dump(to_json(list_serial_entries(ports))), R"j({"dispositivos":[],"erro":null})j");
}

TEST(UsbListing, KeepsPrinterLikeDevicesWithTheirLabels) {
  FakeUsb usb;
  UsbDeviceInfo named = printer_device(0x04b8, 0x0e15);
  named.manufacturer = "EPSON";
  named.product = "TM-T20";
  UsbDeviceInfo bare = printer_device(0x04b8, 0x0e15);
  // Of the six devices, the keyboard and the hub are dropped. The device with no interfaces and
  // the one with device class kUsbClassPrinter are both kept.
  UsbDeviceInfo keyboard{1, 4, 0x046d, 0xc31c, 0, {{0, 3, {}}}, "Logitech", "Keyboard"};
  UsbDeviceInfo no_interfaces{1, 5, 0x1fc9, 0x2016, 0, {}, {}, "POS58"};
  UsbDeviceInfo printer_class{1, 6, 0x0dd4, 0x0205, kUsbClassPrinter, {{0, 255, {}}}, "Custom", {}};
  UsbDeviceInfo hub{1, 1, 0x1d6b, 0x0002, 9, {{0, 9, {}}}, "Linux", "xHCI Host Controller"};
  usb.devices = {named, bare, keyboard, no_interfaces, printer_class, hub};

  // With both manufacturer and product known, the label is the two joined. With only the product
  // known, it is the product alone. Otherwise the label is "Dispositivo USB vid:pid", prefixed by
  // the manufacturer when only that is known.
  EXPECT_EQ(json::dump(to_json(list_usb_entries(usb))),
            R"j({"dispositivos":[{"target":"usb:04b8:0e15","label":"EPSON TM-T20"},)j"
            R"j({"target":"usb:04b8:0e15","label":"Dispositivo USB 04b8:0e15"},)j"
            R"j({"target":"usb:1fc9:2016","label":"POS58"},)j"
            R"j({"target":"usb:0dd4:0205","label":"Custom Dispositivo USB 0dd4:0205"}],"erro":null})j");

  // The enumeration error replaces the whole listing: no devices are listed, even though the fake
  // still holds six.
  usb.list_error = "Insufficient memory";
  EXPECT_EQ(
      json::dump(to_json(list_usb_entries(usb))),
      R"j({"dispositivos":[],"erro":"não foi possível listar dispositivos USB: Insufficient memory"})j");
}

TEST(SerialSearchStep, TagsEntriesAsSerialPrintersAndPassesTheError) {
  ScriptedSerialPorts ports;
  ports.ports = {{"COM3", SerialPortKind::Usb, "Impressora"}};
  SearchStepResult found = discover_serial_for_painel(shared_runtime(), ports);
  ASSERT_EQ(found.printers.size(), 1u);
  // The listing's target and label carry over, the model field is nullopt, and the kind is
  // "serial".
  EXPECT_EQ(found.printers[0], (FoundPrinter{"serial:COM3", "COM3 (Impressora)", std::nullopt, "serial"}));
  EXPECT_FALSE(found.erro);

  ports.error = "boom";
  SearchStepResult failed = discover_serial_for_painel(shared_runtime(), ports);
  EXPECT_TRUE(failed.printers.empty());
  // A failed enumeration yields no printers and passes the listing's error text on unchanged.
  EXPECT_EQ(failed.erro, "não foi possível listar portas seriais: boom");
}

}  // namespace
}  // namespace mesalo::printers
