/*
 * Exercises listing a restaurant's stations and saving the printer selection against an in-process
 * fake backend. It checks the exact requests sent, the rows they leave, the shared bridge status
 * and the print-bridge signal flags. Each test starts from a fixture that resets the signals,
 * clears RECHECK_PRINTERS and saves a pairing into a scoped app data directory, so every call can
 * sign in. Helpers insert station and printer rows for the fixture's tenant and computer, and
 * writes() reduces the fake's journal to the writes, in the order they were sent. Faults injected
 * per method, path or query drive the failure branches.
 */
#include "agent/stations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "print_bridge/signals.hpp"
#include "state/bridge_status.hpp"
#include "state/local_files.hpp"
#include "state/status_setters.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::agent {
namespace {

using fake::FakeBackend;
using fake::Fault;
using state::PrinterSelection;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class Stations : public ::testing::Test {
 protected:
  void SetUp() override {
    print_bridge::reset_signals_for_tests();
    // Cleared by hand, so the later EXPECT_TRUE on it proves that the save under test raised it.
    print_bridge::RECHECK_PRINTERS = false;
    // Without a saved pairing, every call stops with "Nenhum computador pareado." before any
    // request (as NothingWithoutAPairing shows), so a failed save here ends the test.
    ASSERT_TRUE(state::save_pairing(computer.email, computer.token).has_value());
  }

  // Inserts a station for the fixture's tenant and returns the id the fake assigned. printer_id
  // defaults to JSON null (no printer) and ativo to true, so inactive stations need the extra
  // arguments.
  std::string add_praca(const std::string& nome, int ordem, json::Json printer_id = nullptr,
                        bool ativo = true) {
    return backend
        .insert("pracas", {{"tenant_id", tenant},
                           {"nome", nome},
                           {"ordem", ordem},
                           {"ativo", ativo},
                           {"printer_id", printer_id}})["id"]
        .get<std::string>();
  }

  // Inserts a network printer owned by the fixture's computer and tenant, and returns the id the
  // fake assigned.
  std::string add_printer(const std::string& name) {
    return backend
        .insert("printers", {{"tenant_id", tenant},
                             {"computer_id", computer.computer_id},
                             {"name", name},
                             {"connection", "network"},
                             {"address", "127.0.0.1:9100"}})["id"]
        .get<std::string>();
  }

  // "METHOD path?query body" of every write (the sign-in, the look-ups and the reads left out).
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& e : backend.journal()) {
      // Dropping the GETs and the token call leaves only what changed data, so ElementsAre can pin
      // the exact order of inserts, patches and deletes.
      if (e.path == "/auth/v1/token" || e.method == "GET") continue;
      // A write without a body, such as the DELETE, ends at its target, e.g. "DELETE
      // /rest/v1/printers?id=eq.<id>", with no trailing space.
      out.push_back(e.method + " " + e.target + (e.body.empty() ? "" : " " + e.body));
    }
    return out;
  }

  json::Json praca_printer(const std::string& praca_id) const {
    // The station must still exist, since the looked-up row is dereferenced without a check.
    return (*backend.row("pracas", praca_id))["printer_id"];
  }

  // Declared first because the next three members are initialized from it, in declaration order;
  // SetUp runs only after all of them, data_dir included, exist.
  FakeBackend backend;
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa");
  fake::PairedComputer computer = backend.add_computer(tenant);
  testing::ScopedAppDataDir data_dir;
  testing::RecordingAppHandle app;
};

TEST_F(Stations, ListsActiveStationsOfTheRestaurantByOrdem) {
  std::string printer = add_printer("Cozinha");
  std::string grelha = add_praca("Grelha", 2, printer);
  std::string bar = add_praca("Bar", 1);
  add_praca("Fechada", 0, nullptr, false);
  auto other = backend.add_tenant("Outro");
  backend.insert("pracas", {{"tenant_id", other}, {"nome", "Alheia"}});

  auto pracas = list_pracas_command(settings);
  ASSERT_TRUE(pracas.has_value()) << pracas.error();
  // Only Bar (ordem 1) and Grelha (ordem 2) come back, in that order: Fechada is inactive and
  // Alheia belongs to another tenant. A station without a printer keeps printer_id as JSON null.
  EXPECT_EQ(json::dump(*pracas), fmt::format(R"([{{"id":"{}","nome":"Bar","printer_id":null}},)"
                                             R"({{"id":"{}","nome":"Grelha","printer_id":"{}"}}])",
                                             bar, grelha, printer));
  auto sent = backend.requests("/rest/v1/pracas");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  // The query carries no tenant filter, so leaving out the other tenant's station is up to the
  // backend, not to this request.
  EXPECT_EQ(sent[0].query, "select=id,nome,printer_id&ativo=eq.true&order=ordem");
  EXPECT_EQ(sent[0].header("apikey"), backend.api_key());
  // The bearer is the session the fake issued at sign-in, distinct from the apikey header.
  EXPECT_THAT(*sent[0].header("Authorization"), StartsWith("Bearer fake-jwt."));
}

TEST_F(Stations, ListAnswerTable) {
  add_praca("Bar", 1);
  // An expired-token error object is not an array of rows, so listing gives an empty list rather
  // than an error.
  backend.inject({.path = "/rest/v1/pracas"}, Fault::expired_token());
  EXPECT_EQ(list_pracas(settings), std::vector<state::PracaRecord>{});

  backend.inject({.path = "/rest/v1/pracas"},
                 Fault::answer(200, R"([{"id":"a","nome":"A"},{"id":"b"},{"nome":"c"}])"));
  EXPECT_EQ(list_pracas(settings), (std::vector<state::PracaRecord>{{"a", "A", std::nullopt}}));

  backend.inject({.path = "/rest/v1/pracas"}, Fault::not_json());
  auto garbled = list_pracas(settings);
  ASSERT_FALSE(garbled.has_value());
  EXPECT_THAT(garbled.error(), StartsWith("error decoding response body"));

  backend.inject({.path = "/rest/v1/pracas"}, Fault::close_connection());
  auto closed = list_pracas(settings);
  ASSERT_FALSE(closed.has_value());
  EXPECT_THAT(closed.error(), StartsWith("error sending request"));

  // A failing sign-in reports an expired session, instead of the transport or decoding text seen
  // when the read itself fails.
  backend.inject({.path = "/auth/v1/token"}, Fault::server_error(500));
  EXPECT_EQ(list_pracas(settings), std::unexpected(std::string("Sessão expirada.")));
}

TEST_F(Stations, EmptyAccessTokenIsSentAsAnEmptyBearer) {
  // An empty access_token is still used as it is, rather than stopping the call before the read.
  backend.inject({.path = "/auth/v1/token"}, Fault::answer(200, R"({"access_token":""})"));
  EXPECT_EQ(list_pracas(settings), std::vector<state::PracaRecord>{});  // the backend refuses it
  auto sent = backend.requests("/rest/v1/pracas");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer ");
}

TEST_F(Stations, NothingWithoutAPairing) {
  // With pairing.json gone, neither call sends anything, not even the sign-in, as the empty
  // journal confirms.
  std::filesystem::remove(data_dir.path() / "pairing.json");
  EXPECT_EQ(list_pracas(settings), std::unexpected(std::string("Nenhum computador pareado.")));
  EXPECT_EQ(save_printer_selection(app, settings, {}),
            std::unexpected(std::string("Nenhum computador pareado.")));
  EXPECT_TRUE(backend.journal().empty());
}

TEST_F(Stations, SaveCreatesKeepsMovesAndRemovesPrinters) {
  std::string kept = add_printer("Caixa");
  std::string moved = add_printer("Cozinha");
  std::string dropped = add_printer("Velha");
  std::string bar = add_praca("Bar", 1, kept);
  std::string grelha = add_praca("Grelha", 2, moved);
  std::string fritas = add_praca("Fritas", 3);
  std::string doces = add_praca("Doces", 4, dropped);
  std::string salgados = add_praca("Salgados", 5, dropped);

  // Each selection holds an optional existing id, a name, a connection, an address, the station
  // chosen now, the station it had, and two flags: the first, when set, stamps last_printed_at;
  // the second, when cleared, drops the printer. Nova is new and attached to Bar; Ignorada is new
  // but dropped, so nothing is sent for it. Caixa keeps Bar, so nothing changes. Cozinha moves
  // from Grelha to Fritas. Velha is dropped along with both of its stations.
  std::vector<PrinterSelection> selections = {
      {std::nullopt, "Nova", "usb", "usb:04b8:0e15", bar, std::nullopt, true, true},
      {std::nullopt, "Ignorada", "network", "10.0.0.9", std::nullopt, std::nullopt, false, false},
      {kept, "Caixa", "network", "127.0.0.1:9100", bar, bar, false, true},
      {moved, "Cozinha", "network", "127.0.0.1:9100", fritas, grelha, true, true},
      {dropped, "Velha", "network", "127.0.0.1:9100", doces, doces, false, false},
  };
  auto answer = save_printer_selection(app, settings, selections);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // A successful save answers JSON null.
  EXPECT_EQ(*answer, json::Json(nullptr));

  auto printers = backend.rows("printers");
  // Three rows remain: Caixa, Cozinha and the new Nova, since Velha is deleted and Ignorada was
  // never inserted. back() being Nova depends on the fake listing rows in insertion order.
  ASSERT_EQ(printers.size(), 3u);
  const json::Json& created = printers.back();
  EXPECT_EQ(created["name"], "Nova");
  EXPECT_EQ(created["computer_id"], computer.computer_id);
  EXPECT_EQ(created["tenant_id"], tenant);
  EXPECT_TRUE(created["last_printed_at"].is_string());
  std::string new_id = created["id"].get<std::string>();

  // Writes follow the selection order. Bar is attached to the new printer's id, read from the
  // insert's answer. The move stamps Cozinha, detaches Grelha only while it still points at
  // Cozinha, then attaches Fritas. Dropping Velha first clears every station pointing at it, Doces
  // and Salgados alike, and then deletes the row. Each attach also sets modo_entrega to
  // "impressora".
  EXPECT_THAT(
      writes(),
      ElementsAre(
          fmt::format(R"(POST /rest/v1/printers {{"address":"usb:04b8:0e15","computer_id":"{}",)"
                      R"("connection":"usb","last_printed_at":"now","name":"Nova","tenant_id":"{}"}})",
                      computer.computer_id, tenant),
          fmt::format(R"(PATCH /rest/v1/pracas?id=eq.{} {{"modo_entrega":"impressora","printer_id":"{}"}})",
                      bar, new_id),
          fmt::format(R"(PATCH /rest/v1/printers?id=eq.{} {{"last_printed_at":"now"}})", moved),
          fmt::format(R"(PATCH /rest/v1/pracas?id=eq.{}&printer_id=eq.{} {{"printer_id":null}})", grelha,
                      moved),
          fmt::format(R"(PATCH /rest/v1/pracas?id=eq.{} {{"modo_entrega":"impressora","printer_id":"{}"}})",
                      fritas, moved),
          fmt::format(R"(PATCH /rest/v1/pracas?printer_id=eq.{} {{"printer_id":null}})", dropped),
          fmt::format("DELETE /rest/v1/printers?id=eq.{}", dropped)));
  auto insert = backend.requests("/rest/v1/printers")[0];
  // Prefer: return=representation makes the insert answer with the created row, which is where
  // new_id comes from.
  EXPECT_EQ(insert.header("Prefer"), "return=representation");
  EXPECT_EQ(insert.header("Content-Type"), "application/json");
  for (const auto& e : backend.requests("/rest/v1/pracas"))
    EXPECT_EQ(e.header("Content-Type"), "application/json");
  // The last printers request is the DELETE, which has no body and so no Content-Type.
  EXPECT_FALSE(backend.requests("/rest/v1/printers").back().header("Content-Type").has_value());

  EXPECT_EQ(praca_printer(bar), new_id);
  EXPECT_EQ(praca_printer(grelha), nullptr);
  EXPECT_EQ(praca_printer(fritas), moved);
  EXPECT_EQ(praca_printer(doces), nullptr);
  EXPECT_EQ(praca_printer(salgados), nullptr);
  EXPECT_EQ((*backend.row("pracas", fritas))["modo_entrega"], "impressora");
  EXPECT_FALSE(backend.row("printers", dropped).has_value());

  // Before any check has run, the status is already marked as being checked and both bridge flags
  // are raised.
  EXPECT_TRUE(app.status().copy().verificando);
  EXPECT_TRUE(print_bridge::PRINTERS_CHANGED);
  EXPECT_TRUE(print_bridge::RECHECK_PRINTERS);
}

TEST_F(Stations, StationChangesOfAKeptPrinter) {
  std::string printer = add_printer("Caixa");
  std::string a = add_praca("A", 1, printer);
  std::string b = add_praca("B", 2);
  struct Case {
    const char* name;
    std::optional<std::string> praca_id, praca_original;
    std::vector<std::string> expected;
  };
  // The cases run in order on shared rows; only the journal is cleared between them. The printer
  // stays selected with no stamp, so only the station change is written. Nothing is written when
  // the old and new stations agree. A removal is a detach filtered on both station and printer, so
  // it clears the station only while it still points at this printer. A gain is a plain attach.
  const Case cases[] = {
      {"same station", a, a, {}},
      {"both none", std::nullopt, std::nullopt, {}},
      {"removed",
       std::nullopt,
       a,
       {fmt::format(R"(PATCH /rest/v1/pracas?id=eq.{}&printer_id=eq.{} {{"printer_id":null}})", a, printer)}},
      {"gained",
       b,
       std::nullopt,
       {fmt::format(R"(PATCH /rest/v1/pracas?id=eq.{} {{"modo_entrega":"impressora","printer_id":"{}"}})", b,
                    printer)}},
  };
  for (const auto& c : cases) {
    backend.clear_journal();
    ASSERT_TRUE(
        write_printer_selection(
            app, settings, {{printer, "Caixa", "network", "x", c.praca_id, c.praca_original, false, true}})
            .has_value())
        << c.name;
    EXPECT_EQ(writes(), c.expected) << c.name;
  }
}

TEST_F(Stations, EmptySelectionStillLooksUpAndAnnounces) {
  // With no selections there is nothing to write, yet the sign-in, both look-ups and the printers
  // read still run, and the status and flags are still raised.
  ASSERT_TRUE(write_printer_selection(app, settings, {}).has_value());
  std::vector<std::string> sent;
  for (const auto& e : backend.journal()) sent.push_back(e.method + " " + e.target);
  // The look-ups go from pairing token to computer id, then from computer id to tenant id, before
  // the printers are read.
  EXPECT_THAT(sent, ElementsAre("POST /auth/v1/token?grant_type=password",
                                "GET /rest/v1/computers?select=id&token=eq." + computer.token,
                                "GET /rest/v1/computers?select=tenant_id&id=eq." + computer.computer_id,
                                StartsWith("GET /rest/v1/printers?select=id,name,")));
  EXPECT_TRUE(app.status().copy().verificando);
  EXPECT_TRUE(print_bridge::PRINTERS_CHANGED);
  EXPECT_TRUE(print_bridge::RECHECK_PRINTERS);
}

// The window reads the status right after a save: it must already hold the saved printers, being
// checked, and no "no printers configured" above them (nor "all well" when none is left).
TEST_F(Stations, AfterASaveTheStatusShowsTheSavedPrintersBeingChecked) {
  std::string bar = add_praca("Bar", 1);
  // Starting from SemImpressoras, saving one printer must clear the problem to Nenhum in the same
  // status update.
  app.status().mutate([](state::BridgeStatus& status) { status.problema = state::Problema::SemImpressoras; });
  ASSERT_TRUE(write_printer_selection(
                  app, settings,
                  {{std::nullopt, "Nova", "network", "127.0.0.7:9100", bar, std::nullopt, false, true}})
                  .has_value());
  state::BridgeStatus shown = app.status().copy();
  ASSERT_EQ(shown.printers.size(), 1u);
  EXPECT_EQ(shown.printers[0].name, "Nova");
  EXPECT_THAT(shown.printers[0].pracas, ElementsAre("Bar"));
  EXPECT_EQ(shown.problema, state::Problema::Nenhum);
  EXPECT_TRUE(shown.verificando);
  // The tray and the window hear of it at once, from the same record.
  ASSERT_EQ(app.tray_refreshes().size(), 1u);
  EXPECT_EQ(app.tray_refreshes()[0], shown);
  EXPECT_THAT(app.event_payloads(state::kBridgeStatusEvent), ElementsAre(state::bridge_status_json(shown)));
  // The tray refresh and the event are sent only after the status lock is released.
  EXPECT_FALSE(app.any_call_under_status_lock());

  // The last check's findings stay with the printer until the next check; removing every
  // printer says that none is configured.
  const std::string id = shown.printers[0].id;
  // Simulates a finished check that found the printer offline, out of paper, with two jobs queued.
  app.status().mutate([](state::BridgeStatus& status) {
    status.problema = state::Problema::Nenhum;
    status.verificando = false;
    status.printers[0].online = false;
    status.printers[0].estado = "sem_papel";
    status.printers[0].fila = 2;
  });
  // Saving it unchanged keeps those findings but marks a new check.
  ASSERT_TRUE(write_printer_selection(app, settings,
                                      {{id, "Nova", "network", "127.0.0.7:9100", bar, bar, false, true}})
                  .has_value());
  shown = app.status().copy();
  ASSERT_EQ(shown.printers.size(), 1u);
  EXPECT_EQ(shown.printers[0].estado, "sem_papel");
  EXPECT_EQ(shown.printers[0].fila, 2);
  EXPECT_FALSE(shown.printers[0].online);
  EXPECT_TRUE(shown.verificando);
  // Clearing the second flag removes the last printer, so the list empties and SemImpressoras
  // comes back.
  ASSERT_TRUE(write_printer_selection(app, settings,
                                      {{id, "Nova", "network", "127.0.0.7:9100", bar, bar, false, false}})
                  .has_value());
  shown = app.status().copy();
  EXPECT_THAT(shown.printers, ElementsAre());
  EXPECT_EQ(shown.problema, state::Problema::SemImpressoras);
}

TEST_F(Stations, AfterASaveOtherProblemsStayAndAFailedReadOnlyMarksTheCheck) {
  std::string printer = add_printer("Caixa");
  // SemConexao is not a printers problem, so a save that leaves a printer configured keeps it.
  app.status().mutate([](state::BridgeStatus& status) { status.problema = state::Problema::SemConexao; });
  ASSERT_TRUE(
      write_printer_selection(app, settings,
                              {{printer, "Caixa", "network", "x", std::nullopt, std::nullopt, false, true}})
          .has_value());
  EXPECT_EQ(app.status().copy().problema, state::Problema::SemConexao);
  EXPECT_EQ(app.status().copy().printers.size(), 1u);

  app.status().mutate([](state::BridgeStatus& status) {
    status = state::BridgeStatus{.problema = state::Problema::SemImpressoras};
  });
  // Only the GET of printers fails; the sign-in and the look-ups go through.
  backend.inject({.method = "GET", .path = "/rest/v1/printers"}, Fault::server_error(500));
  ASSERT_TRUE(
      write_printer_selection(app, settings,
                              {{printer, "Caixa", "network", "x", std::nullopt, std::nullopt, false, true}})
          .has_value());
  // With the read failed, the status keeps its empty printer list and its problem; only
  // verificando changes.
  EXPECT_EQ(app.status().copy(),
            (state::BridgeStatus{.problema = state::Problema::SemImpressoras, .verificando = true}));
}

TEST_F(Stations, ComputerOrRestaurantNotFound) {
  // An empty computers answer means the pairing token matched no computer.
  backend.inject({.path = "/rest/v1/computers"}, Fault::answer(200, "[]"));
  EXPECT_EQ(save_printer_selection(app, settings, {}),
            std::unexpected(std::string("Computador não encontrado.")));
  // query_contains aims this at the tenant look-up only; a row without tenant_id also counts as
  // not found.
  backend.inject({.path = "/rest/v1/computers", .query_contains = "tenant_id"},
                 Fault::answer(200, R"([{}])"));
  EXPECT_EQ(save_printer_selection(app, settings, {}),
            std::unexpected(std::string("Computador não encontrado.")));
  // Neither failure marks a check or raises PRINTERS_CHANGED, since nothing was written.
  EXPECT_FALSE(app.status().copy().verificando);
  EXPECT_FALSE(print_bridge::PRINTERS_CHANGED);
}

TEST_F(Stations, RefusedWritesAreReportedAfterTheRestIsDone) {
  std::string printer = add_printer("Caixa");
  std::string a = add_praca("A", 1);
  std::string b = add_praca("B", 2);
  // The insert is refused by the backend, the station write fails; the other selection still goes.
  backend.inject({.method = "POST", .path = "/rest/v1/printers"},
                 Fault::answer(403, R"({"code":"42501","details":null,"hint":null,"message":"rls"})"));
  backend.inject({.method = "PATCH", .path = "/rest/v1/pracas", .query_contains = b},
                 Fault::server_error(500));
  // The refused insert gets no attach to A, and the B attach fails with a 500. The third selection
  // still attaches A to Caixa, and only then is the error returned.
  std::vector<PrinterSelection> selections = {
      {std::nullopt, "Nova", "usb", "usb:1:2", a, std::nullopt, false, true},
      {printer, "Caixa", "network", "x", b, std::nullopt, false, true},
      {printer, "Caixa", "network", "x", a, std::nullopt, false, true},
  };
  EXPECT_EQ(save_printer_selection(app, settings, selections),
            std::unexpected(std::string("Algumas alterações não foram salvas. Tente de novo.")));
  EXPECT_EQ(writes().size(), 3u);  // insert, B (failed), A; no attach for the refused insert
  EXPECT_EQ(praca_printer(a), printer);
  EXPECT_EQ(praca_printer(b), nullptr);
  EXPECT_TRUE(print_bridge::PRINTERS_CHANGED);
  EXPECT_TRUE(print_bridge::RECHECK_PRINTERS);
  EXPECT_TRUE(app.status().copy().verificando);
}

TEST_F(Stations, InsertWithoutReadableAnswerEndsTheSave) {
  std::string a = add_praca("A", 1);
  std::vector<PrinterSelection> selections = {
      {std::nullopt, "Um", "usb", "usb:1:1", a, std::nullopt, false, true},
      {std::nullopt, "Dois", "usb", "usb:1:2", std::nullopt, std::nullopt, false, true},
      {std::nullopt, "Três", "usb", "usb:1:3", a, std::nullopt, false, true},
      {std::nullopt, "Quatro", "usb", "usb:1:4", a, std::nullopt, false, true},
  };
  // Um and Dois are inserted and Três gets no answer, so the save ends there.
  backend.inject({.method = "POST", .path = "/rest/v1/printers"}, Fault::close_connection(), 1, 2);
  auto answer = save_printer_selection(app, settings, selections);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), StartsWith("error sending request"));
  // Um + attach, Dois, Três (failed, and sent once more on a new connection, as a kept
  // connection closed without an answer is); Quatro never sent.
  EXPECT_EQ(writes().size(), 5u);
  // Two rows, Um and Dois: Três's request failed and Quatro was never sent.
  EXPECT_EQ(backend.rows("printers").size(), 2u);
  // Unlike refused writes, a lost insert answer ends the save before the status is marked as being
  // checked.
  EXPECT_FALSE(app.status().copy().verificando);
  // Writes were made, so the loop and the monitor still look again.
  EXPECT_TRUE(print_bridge::PRINTERS_CHANGED);
  EXPECT_TRUE(print_bridge::RECHECK_PRINTERS);

  backend.clear_journal();
  // An insert answer that isn't JSON also ends the save, with the decoding error.
  backend.inject({.method = "POST", .path = "/rest/v1/printers"}, Fault::not_json());
  auto garbled = save_printer_selection(app, settings, {selections[1]});
  ASSERT_FALSE(garbled.has_value());
  EXPECT_THAT(garbled.error(), StartsWith("error decoding response body"));
}

TEST_F(Stations, NewPrinterNotTestedHasNoPrintStamp) {
  // With the first flag cleared, last_printed_at is sent as null instead of "now", and the row
  // keeps it null.
  ASSERT_TRUE(write_printer_selection(app, settings,
                                      {{std::nullopt, "Nova", "serial", "serial:/dev/ttyS0", std::nullopt,
                                        std::nullopt, false, true}})
                  .has_value());
  auto sent = backend.requests("/rest/v1/printers");
  ASSERT_EQ(sent.size(), 2u);  // the insert, then the read for the window
  EXPECT_EQ(sent[0].json_body()["last_printed_at"], nullptr);
  EXPECT_EQ(backend.rows("printers")[0]["last_printed_at"], nullptr);
}

}  // namespace
}  // namespace mesalo::agent
