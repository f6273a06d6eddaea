/*
 * Tests refresh_printers, which reads this computer's printers with the given bearer token,
 * rebuilds the status record's printer list, resets the rest of the record, then refreshes the
 * tray and emits bridge-status. The fixture starts from a record whose fields all differ from the
 * reset values, so each test can see what the reset keeps. Cases cover the exact query, row order,
 * station order and filtering, rows skipped for a missing field, and failed reads, which still
 * clear the list and announce it.
 */
#include "agent/printer_refresh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "state/bridge_status.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/recording_app_handle.hpp"

namespace mesalo::agent {
namespace {

using fake::FakeBackend;
using fake::Fault;
using ::testing::ElementsAre;

class PrinterRefresh : public ::testing::Test {
 protected:
  // The token is issued for this computer's email; the refresh sends it as the bearer.
  void SetUp() override { token = backend.issue_token(computer.email); }

  // Adds a network printer to this computer with an explicit created_at, which decides where it
  // falls in the answer.
  json::Json add_printer(const std::string& name, const std::string& created_at) {
    return backend.insert("printers", {{"tenant_id", tenant},
                                       {"computer_id", computer.computer_id},
                                       {"name", name},
                                       {"connection", "network"},
                                       {"address", "127.0.0.1:9100"},
                                       {"created_at", created_at}});
  }

  std::vector<std::string> printer_names() {
    std::vector<std::string> names;
    for (const auto& p : app.status().copy().printers) names.push_back(p.name);
    return names;
  }

  FakeBackend backend;
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa");
  fake::PairedComputer computer = backend.add_computer(tenant);
  std::string token;
  HttpClient client;
  // Every field is set away from its reset value, so whatever survives a refresh shows what the
  // reset keeps; only tenant_nome is expected to stay.
  testing::RecordingAppHandle app{state::BridgeStatus{.connected = true,
                                                      .problema = state::Problema::SemConexao,
                                                      .tenant_nome = "Cantina Boa",
                                                      .printers = {state::PrinterStatus{.id = "velha"}},
                                                      .last_pedido = "Mesa 4 → Bar",
                                                      .na_fila_ao_conectar = 3,
                                                      .verificando = true,
                                                      .teste_painel = "praça Bar"}};
};

TEST_F(PrinterRefresh, ExactRequestAndRowsInCreationOrderWithStationsByOrdem) {
  // Inserted out of order: Primeira is added second but has the earlier created_at, so the answer
  // order comes from created_at and not from insertion.
  auto second = add_printer("Segunda", "2026-01-02T10:00:00+00:00");
  auto first = add_printer("Primeira", "2026-01-01T10:00:00.5+00:00");
  // Primeira's stations are Grelha (ordem 2), Bar (ordem 1) and an inactive Antiga (ordem 0); only
  // active ones are listed, sorted by ordem, giving Bar then Grelha.
  backend.insert("pracas",
                 {{"tenant_id", tenant}, {"nome", "Grelha"}, {"ordem", 2}, {"printer_id", first["id"]}});
  backend.insert("pracas",
                 {{"tenant_id", tenant}, {"nome", "Bar"}, {"ordem", 1}, {"printer_id", first["id"]}});
  backend.insert("pracas", {{"tenant_id", tenant},
                            {"nome", "Antiga"},
                            {"ordem", 0},
                            {"ativo", false},
                            {"printer_id", first["id"]}});
  // Another computer's printer is not this computer's.
  auto other = backend.add_computer(tenant);
  backend.insert("printers", {{"tenant_id", tenant},
                              {"computer_id", other.computer_id},
                              {"name", "Alheia"},
                              {"connection", "usb"},
                              {"address", "usb:1:2"}});

  EXPECT_EQ(refresh_printers(app, client, settings, token, computer.computer_id), 2u);

  auto sent = backend.requests("/rest/v1/printers");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  // Selects the printers with their stations embedded, filters on this computer's id, orders by
  // created_at with id as the tie-break, and orders the embedded stations by ordem.
  EXPECT_EQ(
      sent[0].query,
      "select=id,name,connection,address,colunas,last_printed_at,pracas(nome,ativo,ordem)&computer_id=eq." +
          computer.computer_id + "&order=created_at.asc,id.asc&pracas.order=ordem.asc");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);

  auto status = app.status().copy();
  EXPECT_THAT(printer_names(), ElementsAre("Primeira", "Segunda"));
  EXPECT_THAT(status.printers[0].pracas, ElementsAre("Bar", "Grelha"));
  // A new entry starts online with an empty queue and 48 columns when the row gives no colunas.
  EXPECT_TRUE(status.printers[0].online);
  EXPECT_EQ(status.printers[0].fila, 0);
  EXPECT_EQ(status.printers[0].colunas, 48u);
  // Only the restaurant's name survives the reset.
  EXPECT_EQ(status.tenant_nome, "Cantina Boa");
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.problema, state::Problema::Nenhum);
  EXPECT_FALSE(status.verificando);
  EXPECT_EQ(status.last_pedido, std::nullopt);
  EXPECT_EQ(status.na_fila_ao_conectar, std::nullopt);
  EXPECT_EQ(status.teste_painel, std::nullopt);

  // The tray is refreshed before the event is emitted, and neither call is made while the status
  // lock is held.
  EXPECT_THAT(app.summaries(), ElementsAre("tray", "event: bridge-status"));
  EXPECT_FALSE(app.any_call_under_status_lock());
  // The event payload equals what get_status answers afterwards.
  EXPECT_EQ(app.event_payloads("bridge-status")[0], get_status(app));
  EXPECT_EQ(app.tray_refreshes()[0], status);
}

// The row lacking address is dropped, so both the count and the list cover only the complete row.
TEST_F(PrinterRefresh, RowWithoutARequiredTextIsSkipped) {
  backend.inject({.path = "/rest/v1/printers"},
                 Fault::answer(200, R"([{"id":"a","name":"A","connection":"network","address":"10.0.0.1"},
                                       {"id":"b","name":"B","connection":"network"}])"));
  EXPECT_EQ(refresh_printers(app, client, settings, token, computer.computer_id), 1u);
  EXPECT_THAT(printer_names(), ElementsAre("A"));
}

// Each pass restores a stale entry and clears the journal first. Every failed read leaves the list
// empty yet still refreshes the tray and emits; auth, server, connection and parse failures give
// no count, while a JSON object answered with 200 counts as 0 rows.
TEST_F(PrinterRefresh, FailedReadsLeaveNoPrintersButStillResetAndAnnounce) {
  struct Case {
    const char* name;
    Fault fault;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"expired token", Fault::expired_token(), std::nullopt},
      {"server error", Fault::server_error(500), std::nullopt},
      {"closed", Fault::close_connection(), std::nullopt},
      {"not json", Fault::not_json(), std::nullopt},
      {"object with 200", Fault::answer(200, R"({"message":"?"})"), 0u},
  };
  for (const auto& c : cases) {
    // A printer is added on each pass, so an empty list can only come from the failed read.
    add_printer("Qualquer", "2026-01-01T00:00:00Z");
    app.status().mutate([](state::BridgeStatus& s) { s.printers = {state::PrinterStatus{.id = "velha"}}; });
    app.clear_journal();
    backend.inject({.path = "/rest/v1/printers"}, c.fault);
    EXPECT_EQ(refresh_printers(app, client, settings, token, computer.computer_id), c.expected) << c.name;
    EXPECT_TRUE(app.status().copy().printers.empty()) << c.name;
    EXPECT_THAT(app.summaries(), ElementsAre("tray", "event: bridge-status")) << c.name;
  }
}

// get_status is built from the record alone and sends nothing to the backend.
TEST_F(PrinterRefresh, GetStatusAnswersTheRecordsJsonForm) {
  EXPECT_EQ(get_status(app), state::bridge_status_json(app.status().copy()));
  EXPECT_TRUE(backend.journal().empty());
}

}  // namespace
}  // namespace mesalo::agent
