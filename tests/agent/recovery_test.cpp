/*
 * Tests recovering printers from another computer of the same tenant. listar_recuperacao builds
 * the offer of the old computer, with each printer's stations and whether this computer can reach
 * it; read_recovery_candidate picks the first usable computer from the backend's answer;
 * recuperar_impressoras asks the backend to move the printers, refreshes the list and then raises
 * the bridge signals. The fixture saves the new computer's pairing before each test and resets the
 * global signals around it. SignalWatchingApp wraps a recording handle and notes the signal values
 * at each tray refresh, which shows the refresh happened before the signals were raised.
 */
#include "agent/recovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_printer.hpp"
#include "support/fake_spooler.hpp"
#include "support/fake_usb.hpp"
#include "support/pty_serial_port.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::agent {
namespace {

using fake::Fault;
using json::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Notes the two signals each time the status record is handed to the tray.
class SignalWatchingApp final : public state::AppHandle {
 public:
  state::SharedStatus& status() override { return inner.status(); }
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    return inner.emit(event, payload);
  }
  void refresh_tray(const state::BridgeStatus& status) override {
    // Both flags are read before forwarding, so each pair shows their state at the moment the tray
    // was refreshed.
    signals_at_tray.emplace_back(print_bridge::PRINTERS_CHANGED.load(), print_bridge::RECHECK_PRINTERS.load());
    inner.refresh_tray(status);
  }
  void set_tray_tooltip(std::string_view text) override { inner.set_tray_tooltip(text); }
  std::expected<void, std::string> notify(std::string_view title, std::string_view body) override {
    return inner.notify(title, body);
  }

  // Does the real recording; tests read its journal and status through it.
  testing::RecordingAppHandle inner;
  // One pair of PRINTERS_CHANGED and RECHECK_PRINTERS per tray refresh, in order.
  std::vector<std::pair<bool, bool>> signals_at_tray;
};

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    print_bridge::reset_signals_for_tests();
    // RECHECK_PRINTERS is forced false after the reset, so a true seen later can only come from
    // the recovery.
    print_bridge::RECHECK_PRINTERS.store(false);
    // Recovery signs in with the stored pairing, so every test starts paired as the new computer.
    ASSERT_TRUE(state::save_pairing(computer.email, computer.token).has_value());
  }
  // Resets again so the flags a test raised do not reach later tests.
  void TearDown() override { print_bridge::reset_signals_for_tests(); }

  // Adds a printer to the old computer and returns the new row's id.
  std::string add_old_printer(const std::string& name, const std::string& address,
                              const std::string& connection = "network") {
    return backend.insert("printers", {{"tenant_id", tenant},
                                       {"computer_id", old_computer.computer_id},
                                       {"name", name},
                                       {"connection", connection},
                                       {"address", address}})["id"];
  }
  printers::PrinterDevices devices() { return {&printers::system_dialer(), &usb, &serial, &spooler}; }
  // Replaces the backend's recovery procedure by one answering `reply`.
  void answer_recovery(int status, Json body) {
    backend.set_procedure("recuperar_impressoras", {"p_computer_id"}, false,
                          [status, body](fake::ProcedureCall&) { return fake::ProcedureReply{status, body}; });
  }

  testing::ScopedAppDataDir data_dir;
  fake::FakeBackend backend;
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa");
  // The computer the tests run as; its pairing is saved in SetUp.
  fake::PairedComputer computer = backend.add_computer(tenant, "Caixa novo");
  // The computer whose printers are offered and recovered.
  fake::PairedComputer old_computer = backend.add_computer(tenant, "Caixa antigo");
  testing::FakeUsb usb;
  testing::ScriptedSerialPorts serial;
  testing::FakeSpooler spooler;
  SignalWatchingApp app;
};

// Bar points at a port with nothing listening and Etiquetas is USB, so only Cozinha, whose fake
// printer listens, is marked found; Bar's station shows up in its pracas.
TEST_F(Recovery, OffersTheOldComputerWithThePrintersThisOneReaches) {
  testing::FakePrinter reachable;
  const std::string gone = fmt::format("127.0.0.1:{}", testing::FakePrinter::unused_port());
  std::string bar = add_old_printer("Bar", gone);
  add_old_printer("Cozinha", reachable.address());
  add_old_printer("Etiquetas", "usb:04b8:0e15", "usb");
  backend.insert("pracas", {{"tenant_id", tenant}, {"nome", "Drinques"}, {"printer_id", bar}});

  Json answer = listar_recuperacao(settings, shared_runtime(), devices());

  EXPECT_EQ(json::dump(answer),
            fmt::format(R"({{"computer_id":"{}","name":"Caixa antigo","impressoras":[)"
                        R"({{"name":"Bar","connection":"network","address":"{}","pracas":["Drinques"],"encontrada":false}},)"
                        R"({{"name":"Cozinha","connection":"network","address":"{}","pracas":[],"encontrada":true}},)"
                        R"({{"name":"Etiquetas","connection":"usb","address":"usb:04b8:0e15","pracas":[],"encontrada":false}}]}})",
                        old_computer.computer_id, gone, reachable.address()));
  auto calls = backend.requests("/rest/v1/rpc/listar_computadores_para_recuperar");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "POST");
  // The listing is a POST with an empty JSON body, carrying both the API key and a bearer token.
  EXPECT_EQ(calls[0].body, "{}");
  EXPECT_EQ(calls[0].header("apikey"), backend.api_key());
  EXPECT_TRUE(calls[0].header("Authorization").value_or("").starts_with("Bearer "));
  // Listing only reads: nothing is emitted and the tray is not touched.
  EXPECT_THAT(app.inner.journal(), IsEmpty());
}

// A computer counts only if its id is a string and its printers array has an entry with a text
// name and address. In the first case a is skipped because its printer has no address; b is taken,
// its non-text name becomes null, its incomplete printer is dropped and the missing connection
// becomes empty. ok must be JSON true and computadores an array.
TEST_F(Recovery, ReadsTheFirstComputerWithAUsablePrinter) {
  struct Case {
    const char* answer;
    std::optional<std::string> candidate;
  };
  const std::vector<Case> cases = {
      {R"({"ok":true,"computadores":[{"id":"a","name":"A","printers":[{"name":"Bar"}]},)"
       R"({"id":"b","name":7,"printers":[{"address":"x"},{"name":"Bar","address":"10.0.0.9"}]}]})",
       R"({"computer_id":"b","name":null,"impressoras":[{"name":"Bar","connection":"","address":"10.0.0.9","pracas":[],"encontrada":false}]})"},
      {R"({"ok":true,"computadores":[{"id":1,"printers":[{"name":"Bar","address":"x"}]},{"printers":[]}]})", std::nullopt},
      {R"({"ok":true,"computadores":[{"id":"a","printers":{}}]})", std::nullopt},
      {R"({"ok":"true","computadores":[{"id":"a","printers":[{"name":"Bar","address":"x"}]}]})", std::nullopt},
      {R"({"ok":true,"computadores":{}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto candidate = read_recovery_candidate(Json::parse(c.answer));
    EXPECT_EQ(candidate ? std::optional(state::serialize_recovery_candidate(*candidate)) : std::nullopt, c.candidate)
        << c.answer;
  }
}

// Each fault, a refused sign-in or a failed, unparsable or closed listing, gives null; the same
// call then offers a candidate, and gives null again once the pairing file is removed.
TEST_F(Recovery, AnyFailureOffersNothing) {
  add_old_printer("Bar", "usb:04b8:0e15", "usb");
  const std::vector<std::pair<fake::FaultMatch, Fault>> faults = {
      {{.path = "/auth/v1/token"}, Fault::answer_json(400, {{"error", "invalid_grant"}})},
      {{.path = "/rest/v1/rpc/listar_computadores_para_recuperar"}, Fault::server_error(500)},
      {{.path = "/rest/v1/rpc/listar_computadores_para_recuperar"}, Fault::not_json()},
      {{.path = "/rest/v1/rpc/listar_computadores_para_recuperar"}, Fault::close_connection()},
  };
  for (const auto& [match, fault] : faults) {
    backend.inject(match, fault);
    EXPECT_TRUE(listar_recuperacao(settings, shared_runtime(), devices()).is_null()) << match.path;
  }
  EXPECT_FALSE(listar_recuperacao(settings, shared_runtime(), devices()).is_null());
  std::filesystem::remove(data_dir.path() / "pairing.json");
  EXPECT_TRUE(listar_recuperacao(settings, shared_runtime(), devices()).is_null());
}

// Both printers move, the answer carries their count and queued orders, the list is refreshed to
// show them, and only after that are both signals raised.
TEST_F(Recovery, TakesThePrintersOverRefreshesTheListThenRaisesTheSignals) {
  add_old_printer("Bar", "127.0.0.1:9100");
  add_old_printer("Cozinha", "127.0.0.2:9100");

  auto outcome = recuperar_impressoras(app, settings, old_computer.computer_id);

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(json::dump(*outcome), R"({"impressoras":2,"pedidos_na_fila":0})");
  auto calls = backend.requests("/rest/v1/rpc/recuperar_impressoras");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, fmt::format(R"({{"p_computer_id":"{}"}})", old_computer.computer_id));
  std::vector<std::string> names;
  for (const auto& printer : app.status().copy().printers) names.push_back(printer.name);
  EXPECT_THAT(names, ElementsAre("Bar", "Cozinha"));
  // The refresh came first: its tray copy saw neither signal raised.
  EXPECT_THAT(app.signals_at_tray, ElementsAre(std::pair{false, false}));
  EXPECT_TRUE(print_bridge::PRINTERS_CHANGED.load());
  EXPECT_TRUE(print_bridge::RECHECK_PRINTERS.load());
}

// Each refusal or failure returns its text and leaves the signals and the app journal untouched.
// Here the HTTP status counts: a 403 with ok true still fails. A refusal's error text is passed on
// as is, even when empty, while a non-text error or a missing ok gives the generic text.
TEST_F(Recovery, RefusalsAndFailuresAnswerTheirTextsAndChangeNothing) {
  struct Case {
    std::function<void()> arrange;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[&] { answer_recovery(403, {{"ok", true}, {"impressoras", 2}}); },
       "Não foi possível recuperar as impressoras. Tente de novo."},
      {[&] { answer_recovery(200, {{"ok", false}, {"error", "Computador não encontrado."}}); },
       "Computador não encontrado."},
      {[&] { answer_recovery(200, {{"ok", false}, {"error", ""}}); }, ""},
      {[&] { answer_recovery(200, {{"ok", false}, {"error", 5}}); }, "Não foi possível recuperar as impressoras."},
      {[&] { answer_recovery(200, {{"impressoras", 1}}); }, "Não foi possível recuperar as impressoras."},
      {[&] { backend.inject({.path = "/rest/v1/rpc/recuperar_impressoras"}, Fault::not_json()); },
       "Resposta inválida da Mesalo."},
      {[&] { backend.inject({.path = "/rest/v1/rpc/recuperar_impressoras"}, Fault::close_connection()); },
       "Sem conexão com a Mesalo."},
      {[&] { backend.inject({.path = "/auth/v1/token"}, Fault::answer_json(400, {{"error", "invalid_grant"}})); },
       "Sessão expirada."},
      {[&] { std::filesystem::remove(data_dir.path() / "pairing.json"); }, "Nenhum computador pareado."},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto outcome = recuperar_impressoras(app, settings, old_computer.computer_id);
    EXPECT_EQ(outcome, std::unexpected(c.text));
  }
  EXPECT_FALSE(print_bridge::PRINTERS_CHANGED.load());
  EXPECT_FALSE(print_bridge::RECHECK_PRINTERS.load());
  EXPECT_THAT(app.inner.journal(), IsEmpty());
}

// Counts are read only when they are JSON integers that fit a signed 64-bit value, otherwise 0:
// 2.0 and "3" give 0, -4 is kept, 2^63 is out of range and gives 0, and 2^63-1 is kept.
TEST_F(Recovery, CountsAreReadOnlyAsWholeNumbers) {
  struct Case {
    Json answer;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {{{"ok", true}}, R"({"impressoras":0,"pedidos_na_fila":0})"},
      {Json::parse(R"({"ok":true,"impressoras":2.0,"pedidos_na_fila":-4})"), R"({"impressoras":0,"pedidos_na_fila":-4})"},
      {Json::parse(R"({"ok":true,"impressoras":"3","pedidos_na_fila":9223372036854775808})"),
       R"({"impressoras":0,"pedidos_na_fila":0})"},
      {Json::parse(R"({"ok":true,"impressoras":9223372036854775807,"pedidos_na_fila":1})"),
       R"({"impressoras":9223372036854775807,"pedidos_na_fila":1})"},
  };
  for (const Case& c : cases) {
    answer_recovery(200, c.answer);
    auto outcome = recuperar_impressoras(app, settings, old_computer.computer_id);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(json::dump(*outcome), c.outcome);
  }
}

// When the backend accepts but this computer's own row cannot be read, the count is still returned
// and the signals still raised, but no printers are read and nothing is emitted or sent to the
// tray.
TEST_F(Recovery, AcceptedWhileTheOwnRowCannotBeFoundStillAnswersWithoutRefreshing) {
  add_old_printer("Bar", "127.0.0.1:9100");
  // Only the GET of computers fails, so the recovery call itself still goes through.
  backend.inject({.method = "GET", .path = "/rest/v1/computers"}, Fault::server_error(500));

  auto outcome = recuperar_impressoras(app, settings, old_computer.computer_id);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(json::dump(*outcome), R"({"impressoras":1,"pedidos_na_fila":0})");
  EXPECT_THAT(backend.requests("/rest/v1/printers"), IsEmpty());
  EXPECT_THAT(app.inner.journal(), IsEmpty());
  EXPECT_TRUE(print_bridge::PRINTERS_CHANGED.load());
  EXPECT_TRUE(print_bridge::RECHECK_PRINTERS.load());
}

}  // namespace
}  // namespace mesalo::agent
