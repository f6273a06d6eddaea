/*
 * Checks that open_byte_sink, given a USB target and a FakeUsb passed in through PrinterDevices,
 * finds the printer by vendor and product id and claims the interface that has both a bulk IN and
 * a bulk OUT endpoint. Each write then goes out as its own bulk transfer on the OUT endpoint, with
 * a 30-second limit. Open failures are reported with an "IO error: " prefix and happen before any
 * transfer. A failed transfer's text becomes the write's error, without that prefix.
 */
#include "printers/usb_sink.hpp"

#include <gtest/gtest.h>

#include "printers/open_byte_sink.hpp"
#include "support/fake_usb.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakeUsb;
using mesalo::testing::printer_device;

// Only the second of the four device slots is filled, so a USB target is the only kind these sinks
// can open.
PrinterDevices usb_only(UsbApi& usb) {
  return PrinterDevices{nullptr, &usb, nullptr, nullptr};
}

TEST(UsbSink, ClaimsTheBulkInterfaceAndSendsEachWriteAsOneBulkTransfer) {
  FakeUsb usb;
  // The keyboard is listed first and has only an interrupt IN endpoint, so the sink has to match
  // on the ids rather than take the first device.
  UsbDeviceInfo keyboard{1, 2, 0x046d, 0xc31c, 0, {{0, 3, {{0x81, UsbTransferType::Interrupt}}}}, {}, {}};
  UsbDeviceInfo printer = printer_device(0x04b8, 0x0e15);
  // Interface 0 has only an OUT endpoint; interface 1 has the bulk pair.
  printer.interfaces = {{0, 7, {{0x02, UsbTransferType::Bulk}}},
                        {1, 7, {{0x83, UsbTransferType::Bulk}, {0x04, UsbTransferType::Bulk}}}};
  usb.devices = {keyboard, printer};

  // Vendor and product are written in hex as "usb:vendor:product".
  auto sink = open_byte_sink(parse_printer_target("usb:04b8:0e15"), usb_only(usb));
  ASSERT_TRUE(sink) << sink.error();
  std::vector<std::uint8_t> first{0x1b, 0x40}, second{'o', 'k', 0x1d, 0x56, 0x41, 0x00};
  ASSERT_TRUE((*sink)->write(first));
  ASSERT_TRUE((*sink)->write(second));
  ASSERT_TRUE((*sink)->flush());

  ASSERT_EQ(usb.opened.size(), 1u);
  EXPECT_EQ(usb.opened[0], (std::pair<std::uint8_t, std::uint8_t>{printer.bus, printer.address}));
  // Interface 0 has no IN endpoint, so interface 1 is the only one claimed.
  EXPECT_EQ(usb.claimed, std::vector<std::uint8_t>{1});
  // Two writes make two transfers, and the flush adds none.
  ASSERT_EQ(usb.transfers.size(), 2u);
  // 0x04 has its high bit clear, which marks it as the OUT endpoint of the pair; 0x83 is the IN
  // one.
  EXPECT_EQ(usb.transfers[0].endpoint, 0x04);
  EXPECT_EQ(usb.transfers[0].bytes, first);
  EXPECT_EQ(usb.transfers[1].bytes, second);
  // A stalled printer must not hang the print for ever.
  EXPECT_EQ(usb.transfers[0].limit, std::chrono::milliseconds(30'000));
}

TEST(UsbSink, OpenFailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::vector<UsbInterface> interfaces;
    const char* expected;
  };
  // The second and third cases both give the endpoint error: one has no IN endpoint, and the other
  // has a full pair that is interrupt rather than bulk.
  const Case cases[] = {
      {"no interfaces", {}, "IO error: no suitable interface number found for USB device"},
      {"no bulk IN",
       {{0, 7, {{0x01, UsbTransferType::Bulk}}}},
       "IO error: no suitable input or output endpoints found for USB device"},
      {"interrupt pair only",
       {{0, 7, {{0x81, UsbTransferType::Interrupt}, {0x01, UsbTransferType::Interrupt}}}},
       "IO error: no suitable input or output endpoints found for USB device"},
  };
  for (const Case& c : cases) {
    FakeUsb usb;
    UsbDeviceInfo device = printer_device(0x0519, 0x0001);
    device.interfaces = c.interfaces;
    usb.devices = {device};
    auto sink = open_byte_sink(UsbTarget{0x0519, 0x0001}, usb_only(usb));
    ASSERT_FALSE(sink) << c.name;
    EXPECT_EQ(sink.error(), c.expected) << c.name;
    // Interface and endpoint checks run on the listed descriptors, so a device that fails them is
    // never opened.
    EXPECT_TRUE(usb.opened.empty()) << c.name;
  }
}

TEST(UsbSink, MissingDeviceAndLayerFailuresNeverWrite) {
  FakeUsb usb;
  usb.devices = {printer_device(0x04b8, 0x0e15)};
  // The product id differs from the listed device's by one, so nothing matches.
  auto missing = open_byte_sink(UsbTarget{0x04b8, 0x0e16}, usb_only(usb));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "IO error: USB device not found");

  // The USB layer's own text comes back after the "IO error: " prefix.
  usb.open_error = "Access denied (insufficient permissions)";
  auto denied = open_byte_sink(UsbTarget{0x04b8, 0x0e15}, usb_only(usb));
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "IO error: Access denied (insufficient permissions)");

  usb.open_error.reset();
  usb.claim_error = "Resource busy";
  auto busy = open_byte_sink(UsbTarget{0x04b8, 0x0e15}, usb_only(usb));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "IO error: Resource busy");

  // The claim error from the step before is still set, yet the listing error is the one reported,
  // because listing comes first.
  usb.list_error = "Insufficient memory";
  auto unlisted = open_byte_sink(UsbTarget{0x04b8, 0x0e15}, usb_only(usb));
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error(), "IO error: Insufficient memory");
  EXPECT_TRUE(usb.transfers.empty());
}

TEST(UsbSink, ATransferFailureIsTheWritesFailure) {
  FakeUsb usb;
  usb.devices = {printer_device(0x04b8, 0x0e15)};
  auto sink = open_byte_sink(UsbTarget{0x04b8, 0x0e15}, usb_only(usb));
  ASSERT_TRUE(sink) << sink.error();
  usb.transfer_error = "Operation timed out";
  std::vector<std::uint8_t> bytes{1, 2, 3};
  auto written = (*sink)->write(bytes);
  ASSERT_FALSE(written);
  // The write returns the bare transfer text; io_error adds the prefix that open failures carry.
  EXPECT_EQ(written.error(), "Operation timed out");
  EXPECT_EQ(io_error(written.error()), "IO error: Operation timed out");
}

}  // namespace
}  // namespace mesalo::printers
