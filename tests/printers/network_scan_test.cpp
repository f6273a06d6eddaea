/*
 * Checks the local network sweep. scan_local_network takes the computer's IPv4 address from the
 * provider. It probes the given port on every other host from .1 to .254 that shares the first
 * three numbers, in one sweep through the prober. Each host that accepted a connection is listed,
 * in ascending numeric order. With no usable local address, scan_network_printers and
 * discover_network_for_painel report a fixed error. The dashboard step also asks each found
 * printer for its model.
 */
#include "printers/network_scan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "support/fake_printer.hpp"
#include "support/file_limit.hpp"
#include "support/loopback_prober.hpp"
#include "support/runtime.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakePrinter;
using mesalo::testing::LoopbackProber;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a provider that always returns the parsed address, or nullopt if the text does not parse.
LocalAddressProvider local(std::string_view text) {
  auto address = parse_ipv4(text);
  return [address] { return address; };
}

TEST(NetworkScan, ListsTheAnsweringHostsInAscendingOrderAndNeverTriesItsOwnAddress) {
  FakePrinter high({.host = "127.0.0.200"});
  // All three share one port, so a sweep of that port can reach each. itself sits on the scan's
  // own address and must never get a connection.
  FakePrinter low({.host = "127.0.0.31", .port = high.port()});
  FakePrinter itself({.host = "127.0.0.9", .port = high.port()});
  LoopbackProber prober;

  DeviceListing listing =
      scan_local_network({.local_address = local("127.0.0.9"), .port = high.port(), .prober = prober});

  EXPECT_EQ(listing,
            (DeviceListing{{{"127.0.0.31", "127.0.0.31"}, {"127.0.0.200", "127.0.0.200"}}, std::nullopt}));
  EXPECT_EQ(itself.connection_count(), 0u);
  auto tried = prober.tried();
  // The 254 hosts from .1 to .254, minus the own address .9, leave 253 attempts, the first at .1
  // and the last at .254.
  EXPECT_EQ(tried.size(), 253u);
  EXPECT_EQ(tried.front(), fmt::format("127.0.0.1:{}", high.port()));
  EXPECT_EQ(tried.back(), fmt::format("127.0.0.254:{}", high.port()));
  EXPECT_EQ(std::count(tried.begin(), tried.end(), fmt::format("127.0.0.9:{}", high.port())), 0);
  EXPECT_THAT(prober.refused(), IsEmpty());
}

TEST(NetworkScan, ListsASilentListenerButNotOneThatCannotAcceptInTime) {
  FakePrinter silent({.host = "127.0.0.40"});
  FakePrinter stuck({.host = "127.0.0.41", .port = silent.port()});
  silent.set_mode(FakePrinter::Mode::Silent);
  stuck.set_mode(FakePrinter::Mode::FullBacklog);
  LoopbackProber prober;

  auto started = std::chrono::steady_clock::now();
  DeviceListing listing =
      scan_local_network({.local_address = local("127.0.0.1"), .port = silent.port(), .prober = prober});
  auto took = std::chrono::steady_clock::now() - started;

  // The silent listener still completed the connection, so it is listed. The full-backlog one
  // never accepts within the probe limit and is left out.
  EXPECT_EQ(listing.dispositivos, (std::vector<DeviceEntry>{{"127.0.0.40", "127.0.0.40"}}));
  // One round of the 400 ms limit, not one per silent host.
  EXPECT_EQ(prober.sweeps(), 1u);
  EXPECT_GE(took, std::chrono::milliseconds(350));
  EXPECT_LT(took, std::chrono::seconds(10));  // one attempt after another would take 100 s
}

TEST(NetworkScan, FewerSocketsAtOnceStillTriesEveryHost) {
  FakePrinter first({.host = "127.0.0.2"});
  FakePrinter last({.host = "127.0.0.254", .port = first.port()});
  // Even with LoopbackProber(8) instead of the default, all 253 hosts are reached and both ends of
  // the range are found.
  LoopbackProber prober(8);

  DeviceListing listing =
      scan_local_network({.local_address = local("127.0.0.1"), .port = first.port(), .prober = prober});

  EXPECT_EQ(listing.dispositivos,
            (std::vector<DeviceEntry>{{"127.0.0.2", "127.0.0.2"}, {"127.0.0.254", "127.0.0.254"}}));
  EXPECT_EQ(prober.tried().size(), 253u);
}

TEST(NetworkScan, WithoutALocalAddressAnswersTheErrorAndTriesNothing) {
  // No route at all, and a default route without a source address (the socket's own address
  // stays 0.0.0.0): neither is a network to sweep.
  for (const LocalAddressProvider& provider :
       {LocalAddressProvider([] { return std::optional<Ipv4Address>(); }), local("0.0.0.0")}) {
    LoopbackProber prober;
    NetworkScan scan{.local_address = provider, .port = 9100, .prober = prober};

    EXPECT_EQ(
        json::dump(scan_network_printers(scan)),
        R"({"dispositivos":[],"erro":"este computador não tem uma conexão de rede ativa, então não foi possível procurar impressoras de rede"})");
    SearchStepResult step = discover_network_for_painel(shared_runtime(), scan);
    EXPECT_THAT(step.printers, IsEmpty());
    EXPECT_EQ(step.erro, std::string(kNoActiveNetwork));
    // No sweep runs in either case, neither for the JSON answer nor for the dashboard step.
    EXPECT_EQ(prober.sweeps(), 0u);
  }
}

TEST(NetworkScan, DashboardStepAsksEachFoundPrinterForItsModel) {
  FakePrinter named({.host = "127.0.0.20"});
  FakePrinter mute({.host = "127.0.0.21", .port = named.port()});
  named.set_model_reply(std::vector<std::uint8_t>{'_', 'T', 'M', '-', 'T', '2', '0', 0});
  mute.set_mode(FakePrinter::Mode::Silent);
  LoopbackProber prober;

  SearchStepResult step = discover_network_for_painel(
      shared_runtime(), {.local_address = local("127.0.0.1"), .port = named.port(), .prober = prober});

  EXPECT_EQ(step.erro, std::nullopt);
  // The named printer's reply gives "TM-T20" as both label and model. The silent one gives no
  // model, so its address serves as its label. Both carry the kind "network".
  EXPECT_THAT(step.printers, ElementsAre(FoundPrinter{"127.0.0.20", "TM-T20", "TM-T20", "network"},
                                         FoundPrinter{"127.0.0.21", "127.0.0.21", std::nullopt, "network"}));
}

TEST(NetworkScan, ALowDescriptorLimitIsRaisedBeforeTheSweep) {
  FakePrinter low({.host = "127.0.0.3"});
  FakePrinter high({.host = "127.0.0.250", .port = low.port()});
  LoopbackProber prober;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 128;  // far below what 253 sockets at once need
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

  DeviceListing listing =
      scan_local_network({.local_address = local("127.0.0.1"), .port = low.port(), .prober = prober});

  EXPECT_EQ(listing.dispositivos,
            (std::vector<DeviceEntry>{{"127.0.0.3", "127.0.0.3"}, {"127.0.0.250", "127.0.0.250"}}));
  // The sweep has raised the soft descriptor limit to at least 4096, or to the hard limit if that
  // is lower. The saved limits are then put back so later tests run with the original soft limit.
  EXPECT_GE(open_file_limit(), std::min<std::size_t>(4096, saved.rlim_max));
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Ipv4Text, ReadsOnlyFourDecimalNumbersUpTo255) {
  struct Case {
    std::string_view text;
    std::optional<std::string> canonical;
  };
  // Each part may have up to three digits, so "010" reads as 10 while "0001" is rejected. Signs,
  // trailing spaces, missing or extra parts and values above 255 all fail.
  for (const Case& c :
       {Case{"192.168.0.10", "192.168.0.10"}, Case{"010.001.0.7", "10.1.0.7"},
        Case{"256.1.1.1", std::nullopt}, Case{"1.2.3", std::nullopt}, Case{"1.2.3.4.5", std::nullopt},
        Case{"1.2.3.4 ", std::nullopt}, Case{"1.2.-3.4", std::nullopt}, Case{"0001.2.3.4", std::nullopt},
        Case{"impressora", std::nullopt}}) {
    auto parsed = parse_ipv4(c.text);
    EXPECT_EQ(parsed ? std::optional(parsed->text()) : std::nullopt, c.canonical) << c.text;
  }
}

}  // namespace
}  // namespace mesalo::printers
