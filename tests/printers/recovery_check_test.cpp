/*
 * Checks the recovery scan, which decides for each saved printer address whether the device can be
 * found now. discover_local_devices sorts an address as Network, as Listed when it matches an
 * entry in the USB, serial or spooler listing, or otherwise as Absent. scan_recovery_devices and
 * run_recovery_scan_job return one found flag per address, in input order. Network addresses are
 * probed, and local ones are checked against listings read at most once per scan. Counting
 * subclasses of the fakes let the tests assert how often each listing is read.
 */
#include "printers/recovery_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fake_printer.hpp"
#include "support/fake_spooler.hpp"
#include "support/fake_usb.hpp"
#include "support/loopback_prober.hpp"
#include "support/pty_serial_port.hpp"
#include "support/scripted_resolver.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakePrinter;
using mesalo::testing::LoopbackProber;
using mesalo::testing::ScriptedResolver;
using ::testing::IsEmpty;

// The fakes, counting how often their listing is read.
struct CountingUsb : mesalo::testing::FakeUsb {
  // Incremented on each list_devices call; it is never reset, so tests compare totals since the
  // fixture was built.
  int reads = 0;
  std::expected<std::vector<UsbDeviceInfo>, std::string> list_devices() override {
    ++reads;
    return FakeUsb::list_devices();
  }
};
struct CountingSerial : mesalo::testing::ScriptedSerialPorts {
  int reads = 0;
  std::expected<std::vector<SerialPortInfo>, std::string> list_ports() override {
    ++reads;
    return ScriptedSerialPorts::list_ports();
  }
};
struct CountingSpooler : mesalo::testing::FakeSpooler {
  int reads = 0;
  std::expected<std::vector<std::string>, std::string> list_printers() override {
    ++reads;
    return FakeSpooler::list_printers();
  }
};

// Gives every test one listed USB printer, one serial port and two spooler printers. The fixture
// owns the counting fakes, so the pointers handed out by devices() stay valid for the whole test.
class RecoveryCheck : public ::testing::Test {
 protected:
  RecoveryCheck() {
    usb.devices = {mesalo::testing::printer_device(0x04b8, 0x0e15)};
    serial.ports = {{"COM3", SerialPortKind::Usb, {}}};
    spooler.printers = {"Cozinha", "Microsoft Print to PDF"};
  }
  // The field order is dialer, USB, serial, spooler. Network addresses use the real system dialer.
  PrinterDevices devices() { return {&system_dialer(), &usb, &serial, &spooler}; }

  CountingUsb usb;
  CountingSerial serial;
  CountingSpooler spooler;
};

TEST_F(RecoveryCheck, MarksEachAddressByItsKindInOrder) {
  FakePrinter reachable;
  struct Case {
    std::string address;
    Presence presence;
    bool found;
  };
  // For spooler and serial names, matching ignores case and trailing spaces, but not spaces inside
  // the name. A USB address matches only when its text equals the listed form; "usb:0x04b8:0x0e15"
  // parses to the same ids but is still Absent. Network addresses are always classed as Network,
  // and whether they are found is left to the probe.
  const std::vector<Case> cases = {
      {reachable.address(), Presence::Network, true},
      {fmt::format("127.0.0.1:{}", FakePrinter::unused_port()), Presence::Network, false},
      {"winspool:cozinha", Presence::Listed, true},
      {"winspool:Cozinha ", Presence::Listed, true},
      {"winspool:Co  zinha", Presence::Absent, false},
      {"winspool:Microsoft Print to PDF", Presence::Absent, false},  // virtual printers are not listed
      {"usb:04b8:0e15", Presence::Listed, true},
      {"usb:0x04b8:0x0e15", Presence::Absent, false},  // a USB address, but not the listed text
      {"usb:04b8:0202", Presence::Absent, false},
      {"serial:com3", Presence::Listed, true},
      {"serial:COM9", Presence::Absent, false},
  };
  std::vector<std::string> addresses;
  std::vector<bool> expected;
  // One cache is shared by every case, so each listing is read once even though several cases need
  // it.
  ListingCache cache;
  for (const Case& c : cases) {
    EXPECT_EQ(discover_local_devices(cache, c.address, devices()), c.presence) << c.address;
    addresses.push_back(c.address);
    expected.push_back(c.found);
  }
  // The whole scan must agree with the per-address results, in the same order.
  EXPECT_EQ(scan_recovery_devices(addresses, devices()), expected);
}

TEST_F(RecoveryCheck, ReadsEachListingAtMostOnceAndOnlyWhenAnAddressNeedsIt) {
  // An empty address list gives an empty result.
  EXPECT_TRUE(scan_recovery_devices({}, devices()).empty());
  FakePrinter reachable;
  EXPECT_EQ(scan_recovery_devices({reachable.address(), reachable.address()}, devices()),
            (std::vector<bool>{true, true}));
  // Network-only addresses never touch any listing.
  EXPECT_EQ(usb.reads + serial.reads + spooler.reads, 0);

  EXPECT_EQ(scan_recovery_devices({"usb:04b8:0e15", "usb:04b8:0202"}, devices()),
            (std::vector<bool>{true, false}));
  // Two USB addresses share one read of the USB listing, and the other listings stay unread.
  EXPECT_EQ(usb.reads, 1);
  EXPECT_EQ(serial.reads + spooler.reads, 0);
}

// A listing that fails is treated as empty, so every local address in the scan is reported as not
// found instead of failing the scan.
TEST_F(RecoveryCheck, ListingErrorsCountAsEmptyListings) {
  usb.list_error = "LIBUSB_ERROR_ACCESS";
  serial.error = "Permission denied";
  spooler.list_error = "cupsd parado";
  EXPECT_EQ(scan_recovery_devices({"usb:04b8:0e15", "serial:COM3", "winspool:Cozinha"}, devices()),
            (std::vector<bool>{false, false, false}));
}

TEST_F(RecoveryCheck, ProbesEveryNetworkAddressAtOnceInOnePollLoop) {
  FakePrinter stuck;  // accepts nothing: each attempt runs into the 800 ms limit
  stuck.set_mode(FakePrinter::Mode::FullBacklog);
  FakePrinter answering({.host = "127.0.0.5"});
  ScriptedResolver names({SocketAddress::ipv4(0x7F000005, answering.port())});
  LoopbackProber prober;
  PrinterDevices with_names = devices();
  with_names.dialer = &names;

  // 70 copies of the stuck printer come first, so any probing one address at a time would take
  // about 70 × 800 ms = 56 s.
  std::vector<std::string> addresses(70, stuck.address());
  std::vector<bool> expected(70, false);
  // A dotted-decimal address, a name (resolved to the answering printer) and a listed spooler
  // printer, all found.
  for (std::string address :
       {answering.address(), std::string("impressora-bar:9101"), std::string("winspool:Cozinha")}) {
    addresses.push_back(address);
    expected.push_back(true);
  }

  auto started = std::chrono::steady_clock::now();
  auto found = run_recovery_scan_job(shared_runtime(), addresses, with_names, prober);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, expected);
  EXPECT_EQ(prober.sweeps(), 1u);
  // 72 targets are probed: the 70 stuck copies, the answering printer and the resolved name. The
  // spooler address is checked against its listing and never probed.
  EXPECT_EQ(prober.tried().size(), 72u);
  EXPECT_THAT(prober.refused(), IsEmpty());
  // Only the name goes to the resolver, on the port written in the address.
  EXPECT_EQ(names.resolved, (std::vector<std::pair<std::string, std::uint16_t>>{{"impressora-bar", 9101}}));
  // One sweep under one limit for all of them (the count above); the clock, loosely, agrees.
  EXPECT_LT(took, 5 * kRecoveryConnectLimit);
}

}  // namespace
}  // namespace mesalo::printers
