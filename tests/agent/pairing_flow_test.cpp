// The whole set-up of a new computer against the fake backend, as the window drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/pairing.hpp"
#include "agent/printer_refresh.hpp"
#include "agent/stations.hpp"
#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::agent {
namespace {

using ::testing::ElementsAre;

// Drives one computer through preview, redemption, station listing and two selection saves against
// the fake backend, checking after each save what a refresh of printers puts in the status record.
TEST(PairingFlow, PreviewRedeemListStationsThenSaveAndChangeTheSelection) {
  // The bridge signals are globals shared by all tests, so they are cleared here to keep an
  // earlier test's raised flags out of this one.
  print_bridge::reset_signals_for_tests();
  fake::FakeBackend backend;
  ServiceSettings settings = backend.settings();
  testing::ScopedAppDataDir data_dir;
  testing::RecordingAppHandle app;
  std::string tenant = backend.add_tenant("Cantina Boa", "Rua A, 1");
  std::string bar = backend.insert("pracas", {{"tenant_id", tenant}, {"nome", "Bar"}, {"ordem", 1}})["id"];
  std::string grelha =
      backend.insert("pracas", {{"tenant_id", tenant}, {"nome", "Grelha"}, {"ordem", 2}})["id"];
  backend.add_pairing_code("K7P2QX", tenant);

  EXPECT_EQ(preview_pairing(settings, "K7P2QX").tenant_nome, "Cantina Boa");

  std::vector<state::StoredPairing> loops;
  // The callback stands in for starting the print loop; it must be called exactly once, with the
  // pairing that was saved, as checked below.
  auto connected = connect_computer(app, settings, "K7P2QX", [&](const auto& p) { loops.push_back(p); });
  ASSERT_TRUE(connected.has_value()) << connected.error();
  // The freshly redeemed computer has no printers yet, so the count is zero.
  EXPECT_EQ(connected->impressoras, 0u);
  auto pairing = state::load_pairing();
  ASSERT_TRUE(pairing.has_value());
  EXPECT_THAT(loops, ElementsAre(*pairing));
  struct stat info {};
  ASSERT_EQ(::stat((data_dir.path() / "pairing.json").c_str(), &info), 0);
  // The saved pairing holds the computer's credential, so the file must be readable and writable
  // only by its owner (mode 0600).
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto pracas = list_pracas(settings);
  ASSERT_TRUE(pracas.has_value()) << pracas.error();
  ASSERT_EQ(pracas->size(), 2u);
  EXPECT_EQ((*pracas)[0].nome, "Bar");

  // First save: two new printers, one on each station.
  ASSERT_TRUE(save_printer_selection(
                  app, settings,
                  {{std::nullopt, "Balcão", "network", "127.0.0.1:9100", bar, std::nullopt, true, true},
                   {std::nullopt, "Chapa", "usb", "usb:04b8:0e15", grelha, std::nullopt, false, true}})
                  .has_value());
  // The save registered this computer's row; the token is issued for the stored pairing's email so
  // the refresh reads as that computer.
  std::string computer_id = backend.rows("computers")[0]["id"];
  std::string token = backend.issue_token(pairing->email);
  HttpClient client;
  // Both new printers come back in insertion order, Balcão on Bar and already marked as printed,
  // Chapa not.
  EXPECT_EQ(refresh_printers(app, client, settings, token, computer_id), 2u);
  auto status = app.status().copy();
  ASSERT_EQ(status.printers.size(), 2u);
  EXPECT_THAT(status.printers[0].pracas, ElementsAre("Bar"));
  EXPECT_TRUE(status.printers[0].has_printed);
  EXPECT_FALSE(status.printers[1].has_printed);
  std::string balcao = status.printers[0].id;
  std::string chapa = status.printers[1].id;

  // Second save: Balcão kept and moved to Grelha, Chapa removed, a third one added on Bar.
  ASSERT_TRUE(save_printer_selection(
                  app, settings,
                  {{balcao, "Balcão", "network", "127.0.0.1:9100", grelha, bar, false, true},
                   {chapa, "Chapa", "usb", "usb:04b8:0e15", std::nullopt, grelha, false, false},
                   {std::nullopt, "Copa", "serial", "serial:/dev/ttyS0", bar, std::nullopt, false, true}})
                  .has_value());
  // Three entries go in but only two remain: Chapa's row is deleted from the backend, Balcão moves
  // to Grelha and Copa is created on Bar.
  EXPECT_EQ(refresh_printers(app, client, settings, token, computer_id), 2u);
  status = app.status().copy();
  ASSERT_EQ(status.printers.size(), 2u);
  EXPECT_EQ(status.printers[0].name, "Balcão");
  EXPECT_THAT(status.printers[0].pracas, ElementsAre("Grelha"));
  EXPECT_EQ(status.printers[1].name, "Copa");
  EXPECT_THAT(status.printers[1].pracas, ElementsAre("Bar"));
  EXPECT_FALSE(backend.row("printers", chapa).has_value());
  // The status command must answer the same JSON that the record serializes to, so the window and
  // the stored status agree.
  EXPECT_EQ(json::dump(get_status(app)), state::serialize_bridge_status(status));
}

}  // namespace
}  // namespace mesalo::agent
