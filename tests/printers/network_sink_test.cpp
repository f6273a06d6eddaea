/*
 * Checks the byte sink that open_byte_sink builds for a network target. It resolves the host
 * through the given NetworkDialer, tries the resolved addresses in turn, and sends every write
 * down the one connection it opened. Open errors start with "IO error: ". Connect and write errors
 * carry the system text with its os error number. Connects and writes have their own limits,
 * kNetworkConnectLimit and kNetworkWriteLimit, so a stuck printer fails instead of blocking.
 */
#include "printers/network_sink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "printers/open_byte_sink.hpp"
#include "support/fake_printer.hpp"
#include "support/scripted_resolver.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakePrinter;
using mesalo::testing::ScriptedResolver;
using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

// Only the dialer slot is filled; the other three are null.
PrinterDevices network_only(NetworkDialer& dialer) {
  return PrinterDevices{&dialer, nullptr, nullptr, nullptr};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(NetworkSink, DeliversEachWriteInOrderOnOneConnection) {
  FakePrinter printer;
  auto sink = open_byte_sink(parse_printer_target(printer.address()), network_only(system_dialer()));
  ASSERT_TRUE(sink) << sink.error();
  ASSERT_TRUE((*sink)->write(bytes_of("\x1b@ola ")));
  ASSERT_TRUE((*sink)->write(bytes_of("mundo\x1dVA")));
  ASSERT_TRUE((*sink)->flush());
  // Destroying the sink ends its connection. The fake printer then reports the bytes received on
  // it as one job, so the two writes show up joined.
  sink->reset();

  auto jobs = printer.wait_for_jobs(1, 5s);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], bytes_of("\x1b@ola mundo\x1dVA"));
  EXPECT_EQ(printer.connection_count(), 1u);
}

TEST(NetworkSink, RefusedConnectionFailsAtOpenWithTheSystemText) {
  std::uint16_t port = FakePrinter::unused_port();
  auto sink = open_byte_sink(NetworkTarget{"127.0.0.1", port}, network_only(system_dialer()));
  ASSERT_FALSE(sink);
  // A refused connect fails at open, not at the first write, with the system message and os error
  // 111.
  EXPECT_EQ(sink.error(), "IO error: Connection refused (os error 111)");
}

TEST(NetworkSink, TriesEveryResolvedAddressInTurn) {
  FakePrinter printer;
  ScriptedResolver dialer({SocketAddress::ipv4(kLoopback, FakePrinter::unused_port()),
                           SocketAddress::ipv4(kLoopback, FakePrinter::unused_port()),
                           SocketAddress::ipv4(kLoopback, printer.port())});
  // The first two addresses are unused ports that refuse. The sink moves on to the third and
  // delivers there, and the name is resolved only once.
  auto sink = open_byte_sink(NetworkTarget{"impressora-cozinha", 9100}, network_only(dialer));
  ASSERT_TRUE(sink) << sink.error();
  ASSERT_TRUE((*sink)->write(bytes_of("ticket")));
  sink->reset();
  EXPECT_EQ(printer.wait_for_jobs(1, 5s), std::vector<std::vector<std::uint8_t>>{bytes_of("ticket")});
  ASSERT_EQ(dialer.resolved.size(), 1u);
  EXPECT_EQ(dialer.resolved[0], std::make_pair(std::string("impressora-cozinha"), std::uint16_t{9100}));
}

TEST(NetworkSink, NoAddressAndResolverFailuresFailAtOpen) {
  ScriptedResolver nothing({});
  auto sink = open_byte_sink(NetworkTarget{"x", 9100}, network_only(nothing));
  ASSERT_FALSE(sink);
  // An empty address list also fails at open, with its own message.
  EXPECT_EQ(sink.error(), "IO error: could not resolve to any addresses");

  // A NUL inside the host is refused before any resolver runs.
  auto nul =
      open_byte_sink(NetworkTarget{std::string("127.0.0.1\0x", 11), 9100}, network_only(system_dialer()));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().starts_with("IO error: ")) << nul.error();
}

TEST(NetworkSink, APrinterThatDropsTheConnectionFailsTheNextWrites) {
  FakePrinter printer;
  printer.set_cut_after(4);
  auto sink = open_byte_sink(parse_printer_target(printer.address()), network_only(system_dialer()));
  ASSERT_TRUE(sink) << sink.error();
  ASSERT_TRUE((*sink)->write(bytes_of("\x1b@ab")));
  ASSERT_TRUE(printer.wait_for_jobs(1, 5s).size() == 1);

  SinkResult written;
  // Up to 100 writes are tried, stopping at the first error. A write right after the cut can still
  // be taken by the local socket buffer, so the failure shows up on a later one.
  for (int i = 0; i < 100 && written; ++i) written = (*sink)->write(bytes_of("more"));
  ASSERT_FALSE(written);
  // Which error appears depends on when the peer's close reaches this side, so either os error 32
  // or 104 is accepted.
  EXPECT_TRUE(written.error() == "Broken pipe (os error 32)" ||
              written.error() == "Connection reset by peer (os error 104)")
      << written.error();
  EXPECT_EQ(printer.jobs(), std::vector<std::vector<std::uint8_t>>{bytes_of("\x1b@ab")});
}

TEST(NetworkSink, ConnectGivesUpAtItsOwnLimit) {
  EXPECT_EQ(kNetworkConnectLimit, 20s);
  FakePrinter printer;
  printer.set_mode(FakePrinter::Mode::FullBacklog);
  auto started = std::chrono::steady_clock::now();
  // Calls the dialer directly with a 300 ms limit instead of kNetworkConnectLimit. A full backlog
  // keeps the connect pending until that limit runs out.
  auto connection = system_dialer().connect(SocketAddress::ipv4(kLoopback, printer.port()), 300ms);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error(), "Connection timed out (os error 110)");
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 10s);  // the system's own limit is minutes
}

TEST(NetworkSink, WriteToAPrinterThatStopsReadingTimesOut) {
  FakePrinter printer;
  printer.set_mode(FakePrinter::Mode::Stalled);
  auto sink = open_byte_sink(parse_printer_target(printer.address()), network_only(system_dialer()));
  ASSERT_TRUE(sink) << sink.error();
  // 64 << 20 bytes is 64 MiB. Once the printer stops reading, the write stays blocked until the
  // write limit ends it.
  std::vector<std::uint8_t> large(64 << 20, 'x');
  auto started = std::chrono::steady_clock::now();
  auto written = (*sink)->write(large);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Connection timed out (os error 110)");
  EXPECT_GE(elapsed, 4900ms);
  EXPECT_LT(elapsed, 2 * kNetworkWriteLimit);  // the limit holds for the whole write, once
}

}  // namespace
}  // namespace mesalo::printers
