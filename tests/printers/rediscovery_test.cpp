/*
 * Checks that a network printer which stops answering is looked for by the MAC address cached for
 * it. MonitoredComputer runs monitoring passes against fake ARP, prober, backend and app. The
 * first miss is forgiven, and the second triggers a sweep on the printer's port. ARP is read only
 * if a host answers, and a host whose MAC matches the cached one becomes the new address. A move
 * is recorded through a backend PATCH, and only after that succeeds does the printer's status, a
 * notification and a log line follow. The tests also cover the search schedule, a MAC that has not
 * moved, a computer with no usable address, a refused PATCH, and keeping the port form of the old
 * address.
 */
#include "printers/rediscovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fake_printer.hpp"
#include "support/monitored_computer.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::printers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using mesalo::testing::FakePrinter;
using mesalo::testing::MonitoredComputer;

// The MAC the fake ARP table gives the printer under test.
constexpr std::string_view kMac = "02:00:00:00:00:31";

// Resolves like the system but never connects: the printer's own status query fails while the
// sweep (which does not use the dialer) still reaches the host.
class UnreachableDialer final : public NetworkDialer {
 public:
  // Resolution goes to the system dialer, so names behave normally.
  std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string& host, std::uint16_t port) override {
    return system_dialer().resolve(host, port);
  }
  // Every connection attempt fails, whatever the address.
  std::expected<TcpConnection, std::string> connect(const SocketAddress&, std::chrono::milliseconds) override {
    return std::unexpected(std::string("Connection refused"));
  }
};

// Collects, in order, the "address" field of each PATCH body sent for printer id. Bodies without
// an address field are skipped, so the result lists only address changes.
std::vector<std::string> addresses_patched(const MonitoredComputer& computer, const std::string& id) {
  std::vector<std::string> addresses;
  for (const auto& body : computer.patches(id)) {
    if (body.contains("address")) addresses.push_back(body["address"].get<std::string>());
  }
  return addresses;
}

TEST(PrinterMove, APrinterThatChangedAddressIsFoundByItsMac) {
  MonitoredComputer computer;
  mesalo::testing::ScopedLogFile log;
  auto old_place = std::make_unique<FakePrinter>(FakePrinter::Place{.host = "127.0.0.31"});
  const std::uint16_t port = old_place->port();
  const std::string old_address = fmt::format("127.0.0.31:{}", port);
  // The name holds a newline. The notification keeps it, but the log line shows it as a space.
  std::string id = computer.add_printer("Cozinha\nERRO falso", old_address);
  computer.arp.set({{"127.0.0.31", std::string(kMac)}});

  // The first pass finds the printer answering and caches its MAC from ARP.
  computer.pass();
  EXPECT_EQ(computer.macs.cached_printer_mac(id), kMac);

  // The router hands the printer another address; another device answers on the same port.
  old_place.reset();
  FakePrinter new_place({.host = "127.0.0.77", .port = port});
  // Another host answers on the same port with a different MAC, so the sweep sees two candidates
  // and the MAC must pick between them.
  FakePrinter other_device({.host = "127.0.0.50", .port = port});
  computer.arp.set({{"127.0.0.50", "02:00:00:00:00:50"}, {"127.0.0.77", std::string(kMac)}});

  computer.pass();  // the first miss is forgiven and nothing is searched
  EXPECT_EQ(computer.prober.sweeps(), 0u);
  // The second consecutive miss is the one that starts the sweep.
  computer.pass();

  const std::string new_address = fmt::format("127.0.0.77:{}", port);
  EXPECT_THAT(addresses_patched(computer, id), ElementsAre(new_address));
  EXPECT_EQ(computer.column(id, "address"), new_address);
  state::PrinterStatus shown = computer.app.status().copy().printers.at(0);
  EXPECT_EQ(shown.address, new_address);
  EXPECT_TRUE(shown.online);
  EXPECT_EQ(computer.app.notifications(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Impressora Cozinha\nERRO falso encontrada", "Mudou de endereço na rede (127.0.0.77). Já foi atualizada."}}));
  EXPECT_THAT(log.messages(), ElementsAre(fmt::format("[print-bridge] Printer Cozinha ERRO falso moved {} -> {} (same MAC {})",
                                                      old_address, new_address, kMac)));
  EXPECT_THAT(computer.prober.refused(), IsEmpty());

  // The next pass reads the new address from the backend and reaches the printer there.
  computer.pass();
  EXPECT_EQ(computer.app.notifications().size(), 1u);
  // The move cleared the unreachable record, and no further sweep was needed.
  EXPECT_EQ(computer.records.unreachable_count(id), std::nullopt);
  EXPECT_EQ(computer.prober.sweeps(), 1u);
}

// Sweeps run on misses 2, 8 and 14, which is the second miss and then every sixth after it, so the
// count steps 0, 1, …, 2, …, 3. Nothing listens on the unused port, so no host answers and ARP is
// never read.
TEST(PrinterMove, SearchesOnTheSecondMissAndEverySixthAfterAndReadsNoTableWhenNothingAnswers) {
  MonitoredComputer computer;
  std::uint16_t port = FakePrinter::unused_port();
  std::string id = computer.add_printer("Cozinha", fmt::format("127.0.0.31:{}", port));
  computer.macs.save_printer_mac(id, kMac);

  std::vector<std::size_t> sweeps;
  for (int pass = 1; pass <= 14; ++pass) {
    computer.pass();
    sweeps.push_back(computer.prober.sweeps());
  }
  EXPECT_EQ(sweeps, (std::vector<std::size_t>{0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3}));
  EXPECT_EQ(computer.arp.reads(), 0);
  EXPECT_THAT(addresses_patched(computer, id), IsEmpty());
  EXPECT_EQ(computer.app.status().copy().printers.at(0).estado, "inacessivel");
}

// The sweep reaches the printer even though the dialer refuses connections. ARP shows the cached
// MAC still at the same host, so nothing is patched. Two passes give one sweep and one ARP read,
// and the user sees only the printer-not-responding notice.
TEST(PrinterMove, TheMacStillAtTheSameAddressMovesNothing) {
  MonitoredComputer computer;
  UnreachableDialer dialer;
  computer.services.devices.dialer = &dialer;
  FakePrinter printer({.host = "127.0.0.31"});
  std::string id = computer.add_printer("Cozinha", printer.address());
  computer.macs.save_printer_mac(id, kMac);
  computer.arp.set({{"127.0.0.31", std::string(kMac)}});

  computer.pass();
  computer.pass();

  EXPECT_EQ(computer.arp.reads(), 1);
  EXPECT_THAT(addresses_patched(computer, id), IsEmpty());
  EXPECT_EQ(computer.app.status().copy().printers.at(0).estado, "inacessivel");
  EXPECT_EQ(computer.app.notifications(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Cozinha · Impressora não responde",
                 "Os próximos pedidos esperam na fila e imprimem assim que ela voltar."}}));
}

TEST(PrinterMove, NoSweepWhenTheComputerHasNoUsableAddress) {
  MonitoredComputer computer;
  computer.services.local_address = [] { return parse_ipv4("0.0.0.0"); };
  computer.arp.set({{"127.0.0.31", std::string(kMac)}});
  EXPECT_FALSE(rediscover_printer(computer.services, "token", "p1", "Cozinha", "127.0.0.9",
                                  NetworkTarget{"127.0.0.9", kDefaultNetworkPort}, std::string(kMac)));
  EXPECT_EQ(computer.prober.sweeps(), 0u);
  EXPECT_EQ(computer.arp.reads(), 0);
}

TEST(PrinterMove, AMoveTheBackendRefusesIsNotReported) {
  MonitoredComputer computer;
  auto old_place = std::make_unique<FakePrinter>(FakePrinter::Place{.host = "127.0.0.31"});
  std::uint16_t port = old_place->port();
  std::string id = computer.add_printer("Cozinha", "127.0.0.31:" + std::to_string(port));
  computer.macs.save_printer_mac(id, kMac);
  old_place.reset();
  FakePrinter new_place({.host = "127.0.0.77", .port = port});
  computer.arp.set({{"127.0.0.77", std::string(kMac)}});
  // Every PATCH for this printer fails with 503, so the move cannot be saved. The address stays
  // the old one, and no move notification is shown.
  computer.backend.inject({.method = "PATCH", .path = "/rest/v1/printers", .query_contains = id},
                          fake::Fault::server_error(503), 10);

  computer.pass();
  computer.pass();

  EXPECT_EQ(computer.column(id, "address"), "127.0.0.31:" + std::to_string(port));
  EXPECT_EQ(computer.app.status().copy().printers.at(0).estado, "inacessivel");
  EXPECT_EQ(computer.app.notifications().size(), 1u);  // only the printer's failure
}

TEST(PrinterMove, TheNewAddressKeepsAPortOnlyWhenTheOldOneHadOne) {
  MonitoredComputer computer;
  FakePrinter new_place({.host = "127.0.0.77"});
  computer.arp.set({{"127.0.0.77", std::string(kMac)}});
  std::string with_port = computer.add_printer("Bar", "127.0.0.31:" + std::to_string(new_place.port()));
  std::string bare = computer.add_printer("Cozinha", "127.0.0.31");
  // Both printers are swept on the fake printer's port. Only whether the old address text carried
  // a port decides the form of the new text.
  const NetworkTarget old_target{"127.0.0.31", new_place.port()};
  const std::string token = computer.context.token->copy();

  auto moved = rediscover_printer(computer.services, token, with_port, "Bar",
                                  "127.0.0.31:" + std::to_string(new_place.port()), old_target, std::string(kMac));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->address, "127.0.0.77:" + std::to_string(new_place.port()));
  EXPECT_EQ(moved->status, kStatusReady);

  // An address written without a port was on the default one; the sweep here uses the
  // fake printer's port, only the address text's form is looked at.
  moved = rediscover_printer(computer.services, token, bare, "Cozinha", "127.0.0.31", old_target, std::string(kMac));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->address, "127.0.0.77");
  EXPECT_EQ(computer.column(bare, "address"), "127.0.0.77");
}

}  // namespace
}  // namespace mesalo::printers
