/*
 * Tests pairing a computer against the fake backend: the public preview of a code, and
 * connect_computer, which redeems the code, proves the returned token with a sign-in, saves the
 * pairing, signs in again to refresh printers and starts the bridge loop. The fixture gives each
 * test a fresh backend with one tenant and the code ABC123, a scratch app-data directory and a
 * recording app handle. Journal lines and recorded request headers pin which calls go out and in
 * what order. Failure tables check each error text, and that nothing is saved or started when a
 * step before the save fails.
 */
#include "agent/pairing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <thread>

#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/file_contents.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::agent {
namespace {

using fake::FakeBackend;
using fake::Fault;
using fake::PairingCodeState;
using ::testing::ElementsAre;

class Pairing : public ::testing::Test {
 protected:
  // Signals are globals, so they are reset before each test; the code needs the tenant, which
  // exists only once the members are built.
  void SetUp() override {
    print_bridge::reset_signals_for_tests();
    backend.add_pairing_code("ABC123", tenant);
  }

  // Flattens the backend journal to "METHOD path" strings so the whole call order can be matched
  // as one list.
  std::vector<std::string> journal_lines() const {
    std::vector<std::string> lines;
    for (const auto& e : backend.journal()) lines.push_back(e.method + " " + e.path);
    return lines;
  }

  // A starter that only records the pairings it was asked to run.
  BridgeStarter recording_starter() {
    // Appends under started_mutex, so starters called from several threads do not race on the
    // vector.
    return [this](const state::StoredPairing& p) {
      std::lock_guard lock(started_mutex);
      started.push_back(p);
    };
  }

  // Fresh for each test, so codes already used up and injected faults do not carry over between
  // tests.
  FakeBackend backend;
  // Built from the backend so requests go to it; it must stay declared after backend because
  // members are initialized in declaration order.
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa", "Rua das Flores, 10");
  // Points the app-data directory at a scratch location for the test's lifetime, so pairing files
  // are isolated and can be inspected.
  testing::ScopedAppDataDir data_dir;
  testing::RecordingAppHandle app;
  std::mutex started_mutex;
  // Pairings handed to the starter, in call order.
  std::vector<state::StoredPairing> started;
};

// Only the surrounding whitespace is trimmed, and because the preview is public it carries the API
// key but no Authorization header.
TEST_F(Pairing, PreviewSendsTheTrimmedCodeWithApiKeyOnly) {
  PairingPreview preview = preview_pairing(settings, " \tABC123\n");
  // Fields in order are ok, error, motivo, tenant_nome and endereco, the same order as the JSON
  // form in the table below.
  EXPECT_EQ(preview, (PairingPreview{true, std::nullopt, std::nullopt, "Cantina Boa", "Rua das Flores, 10"}));
  auto sent = backend.requests("/rest/v1/rpc/preview_pairing_code_computador");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].body, R"({"p_code":"ABC123"})");
  EXPECT_EQ(sent[0].header("apikey"), backend.api_key());
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].header("Authorization").has_value());
}

// Inner characters stay as typed: " AB C1 " goes out as "AB C1", with its inner space kept.
TEST_F(Pairing, PreviewKeepsInnerCharactersAsTyped) {
  (void)preview_pairing(settings, " AB C1 ");
  EXPECT_EQ(backend.requests("/rest/v1/rpc/preview_pairing_code_computador")[0].body,
            R"({"p_code":"AB C1"})");
}

// Pins how the preview reply is read: ok counts only when it is JSON true, text fields only when
// they are strings, the HTTP status does not decide, a non-object body gives all nulls, and parse
// or connection failures map to fixed messages.
TEST_F(Pairing, PreviewAnswerTable) {
  struct Case {
    const char* name;
    Fault fault;
    const char* expected_json;
  };
  const Case cases[] = {
      {"only ok", Fault::answer(200, R"({"ok":true})"),
       R"({"ok":true,"error":null,"motivo":null,"tenant_nome":null,"endereco":null})"},
      {"ok as text", Fault::answer(200, R"({"ok":"true","tenant_nome":"X"})"),
       R"({"ok":false,"error":null,"motivo":null,"tenant_nome":"X","endereco":null})"},
      {"refusal passed on",
       Fault::answer(404, R"({"ok":false,"error":"Expirou","motivo":"expirado","endereco":7})"),
       R"({"ok":false,"error":"Expirou","motivo":"expirado","tenant_nome":null,"endereco":null})"},
      {"not an object", Fault::answer(200, R"([{"ok":true}])"),
       R"({"ok":false,"error":null,"motivo":null,"tenant_nome":null,"endereco":null})"},
      {"not json", Fault::not_json(),
       R"({"ok":false,"error":"Não foi possível verificar o código.","motivo":null,"tenant_nome":null,"endereco":null})"},
      {"closed", Fault::close_connection(),
       R"({"ok":false,"error":"Sem conexão com a Mesalo.","motivo":null,"tenant_nome":null,"endereco":null})"},
  };
  for (const auto& c : cases) {
    backend.inject({.path = "/rest/v1/rpc/preview_pairing_code_computador"}, c.fault);
    EXPECT_EQ(json::dump(pairing_preview_json(preview_pairing(settings, "ABC123"))), c.expected_json)
        << c.name;
  }
}

// An unknown code and an expired one both fail, and the backend's motivo is passed through
// unchanged.
TEST_F(Pairing, PreviewOfUnknownAndExpiredCodesCarriesTheBackendsReason) {
  backend.add_pairing_code("OLD999", tenant, PairingCodeState::Expired);
  EXPECT_EQ(preview_pairing(settings, "NOPE00").motivo, "nao_encontrado");
  PairingPreview expired = preview_pairing(settings, "OLD999");
  EXPECT_FALSE(expired.ok);
  EXPECT_EQ(expired.motivo, "expirado");
}

// Redemption is replaced by a procedure that returns the prepared computer's token, so the refresh
// after the save finds that computer's two printers.
TEST_F(Pairing, ConnectRedeemsProvesSavesRefreshesAndStartsTheLoop) {
  // The redemption hands out a computer that already has printers, so the refresh counts them.
  auto computer = backend.add_computer(tenant);
  backend.insert("printers", {{"tenant_id", tenant},
                              {"computer_id", computer.computer_id},
                              {"name", "Cozinha"},
                              {"connection", "network"},
                              {"address", "127.0.0.1:9100"}});
  backend.insert("printers", {{"tenant_id", tenant},
                              {"computer_id", computer.computer_id},
                              {"name", "Bar"},
                              {"connection", "usb"},
                              {"address", "usb:04b8:0e15"}});
  backend.set_procedure("redeem_pairing_code_computador", {"p_code"}, true, [&](fake::ProcedureCall&) {
    return fake::ProcedureReply{200, {{"ok", true}, {"token", computer.token}}};
  });

  auto result = connect_computer(app, settings, "ABC123\n", recording_starter());
  ASSERT_TRUE(result.has_value()) << result.error();
  // The JSON result carries only the printer count, here 2.
  EXPECT_EQ(json::dump(connect_result_json(*result)), R"({"impressoras":2})");

  // The stored email is derived from the token: "pdv-" plus the token, "@", then the configured
  // computer email domain.
  std::string email = fmt::format("pdv-{}@{}", computer.token, settings.computer_email_domain);
  EXPECT_EQ(state::load_pairing(), (state::StoredPairing{email, computer.token}));
  struct stat info {};
  ASSERT_EQ(::stat((data_dir.path() / "pairing.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The starter is called once, with exactly the pairing that was saved.
  EXPECT_THAT(started, ElementsAre(state::StoredPairing{email, computer.token}));

  // The order is fixed: redeem, a proof sign-in before the save, a second sign-in after it, then
  // the computer row and its printers.
  EXPECT_THAT(journal_lines(),
              ElementsAre("POST /rest/v1/rpc/redeem_pairing_code_computador", "POST /auth/v1/token",
                          "POST /auth/v1/token", "GET /rest/v1/computers", "GET /rest/v1/printers"));
  auto redeem = backend.requests("/rest/v1/rpc/redeem_pairing_code_computador");
  EXPECT_EQ(redeem[0].body, R"({"p_code":"ABC123"})");
  // Redemption goes out without an Authorization header; the body carries the trimmed code.
  EXPECT_FALSE(redeem[0].header("Authorization").has_value());

  auto status = app.status().copy();
  ASSERT_EQ(status.printers.size(), 2u);
  EXPECT_EQ(status.printers[0].name, "Cozinha");
  EXPECT_EQ(status.printers[1].name, "Bar");
  // After the refresh the record is not connected, and exactly one bridge-status event has been
  // emitted.
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(app.events("bridge-status").size(), 1u);
}

// Uses the backend's own redemption, which creates one computer row whose token is the one saved;
// a second redemption of the same code is refused with the used-up text and starts no second loop.
TEST_F(Pairing, ConnectWithTheRealRedemptionCreatesAComputerAccount) {
  auto result = connect_computer(app, settings, "ABC123", recording_starter());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->impressoras, 0u);
  auto computers = backend.rows("computers");
  ASSERT_EQ(computers.size(), 1u);
  EXPECT_EQ(state::load_pairing()->token, computers[0]["token"]);
  // The code is used up.
  EXPECT_EQ(connect_computer(app, settings, "ABC123", recording_starter()),
            std::unexpected(std::string("Este código já foi usado.")));
  EXPECT_EQ(started.size(), 1u);
}

// Each redemption fault must leave the earlier pairing on disk, the starter uncalled and the app
// journal empty. An empty refusal text comes back empty, a missing ok gives the invalid-code text,
// a non-text token gives the invalid-answer text, and a token that cannot sign in gives the
// credentials text.
TEST_F(Pairing, ConnectFailuresBeforeTheSaveChangeNothing) {
  ASSERT_TRUE(state::save_pairing("antigo@x", "antigo").has_value());
  auto other = backend.add_computer(tenant);
  struct Case {
    const char* name;
    Fault fault;
    std::string expected;
  };
  const Case cases[] = {
      {"closed", Fault::close_connection(), "Sem conexão com a Mesalo."},
      {"not json", Fault::not_json(), "Resposta inválida da Mesalo."},
      {"empty refusal text", Fault::answer(200, R"({"ok":false,"error":""})"), ""},
      {"refusal text", Fault::answer(200, R"({"ok":false,"error":"Código expirado"})"), "Código expirado"},
      {"no ok", Fault::answer(200, R"({"token":"t"})"), "Código inválido ou expirado."},
      {"ok without token", Fault::answer(200, R"({"ok":true,"token":5})"), "Resposta inválida da Mesalo."},
      {"credential that does not sign in", Fault::answer(200, R"({"ok":true,"token":"desconhecido"})"),
       "Não foi possível conectar com essas credenciais."},
  };
  for (const auto& c : cases) {
    backend.inject({.path = "/rest/v1/rpc/redeem_pairing_code_computador"}, c.fault);
    EXPECT_EQ(connect_computer(app, settings, "ABC123", recording_starter()), std::unexpected(c.expected))
        << c.name;
  }
  EXPECT_EQ(state::load_pairing(), (state::StoredPairing{"antigo@x", "antigo"}));
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(app.journal().empty());
  (void)other;
}

// The redemption's HTTP status is not checked: a 500 whose body has ok true and a valid token
// still pairs.
TEST_F(Pairing, ConnectAcceptsARedemptionWithAnErrorStatusButAGoodBody) {
  auto computer = backend.add_computer(tenant);
  backend.inject({.path = "/rest/v1/rpc/redeem_pairing_code_computador"},
                 Fault::answer(500, fmt::format(R"({{"ok":true,"token":"{}"}})", computer.token)));
  EXPECT_TRUE(connect_computer(app, settings, "ABC123", recording_starter()).has_value());
  EXPECT_EQ(started.size(), 1u);
}

// The proof sign-in must answer access_token as a non-empty string; a missing, numeric, null or
// empty value is refused with the credentials text before anything is saved.
TEST_F(Pairing, AProofSignInWithoutATextAccessTokenIsRefusedAndKeepsTheWorkingPairing) {
  ASSERT_TRUE(state::save_pairing("antigo@x", "antigo").has_value());
  int n = 0;
  for (const char* answer : {R"({"token_type":"bearer"})", R"({"access_token":7})",
                             R"({"access_token":null})", R"({"access_token":""})"}) {
    const std::string code = "PROVA" + std::to_string(++n);  // each redemption uses its code up
    backend.add_pairing_code(code, tenant);
    // Only the sign-in is faulted, so each redemption succeeds and uses its code up; the failure
    // comes at the proof.
    backend.inject({.path = "/auth/v1/token"}, Fault::answer(200, answer));
    EXPECT_EQ(connect_computer(app, settings, code, recording_starter()),
              std::unexpected(std::string("Não foi possível conectar com essas credenciais.")))
        << answer;
  }
  EXPECT_EQ(state::load_pairing(), (state::StoredPairing{"antigo@x", "antigo"}));
  EXPECT_TRUE(started.empty());
}

// With no app-data directory the save fails, its text is returned unchanged, and the starter is
// never called.
TEST_F(Pairing, SaveFailureIsAnsweredAndNoLoopStarts) {
  testing::ScopedNoAppDataDir no_dir;
  EXPECT_EQ(connect_computer(app, settings, "ABC123", recording_starter()),
            std::unexpected(std::string("no app data dir")));
  EXPECT_TRUE(started.empty());
}

TEST_F(Pairing, LaterFailuresStillSucceedWithNoPrinters) {
  // The second sign-in (after the save) fails: no look-up, no refresh, still a new loop.
  backend.inject({.path = "/auth/v1/token"}, Fault::server_error(503), 1, 1);
  auto result = connect_computer(app, settings, "ABC123", recording_starter());
  ASSERT_TRUE(result.has_value());
  // A failure after the save still counts as success: the pairing stays saved and the loop starts,
  // the count falls back to 0, no computer look-up is sent and no bridge-status event is emitted.
  EXPECT_EQ(result->impressoras, 0u);
  EXPECT_TRUE(state::load_pairing().has_value());
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(backend.requests("/rest/v1/computers").empty());
  EXPECT_TRUE(app.events("bridge-status").empty());
}

// Two connects run at once with a starter that sleeps 150 ms; the test requires the pairing left
// on disk to equal the last one started.
TEST_F(Pairing, OverlappingConnectsLeaveTheStoredPairingWithTheNewestLoop) {
  backend.add_pairing_code("XYZ789", tenant);
  std::mutex order_mutex;
  std::vector<state::StoredPairing> order;
  BridgeStarter slow_starter = [&](const state::StoredPairing& p) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard lock(order_mutex);
    order.push_back(p);
  };
  std::thread a([&] { (void)connect_computer(app, settings, "ABC123", slow_starter); });
  std::thread b([&] { (void)connect_computer(app, settings, "XYZ789", slow_starter); });
  a.join();
  b.join();
  ASSERT_EQ(order.size(), 2u);
  // Each connect redeemed a different code, so the two started pairings carry different tokens.
  EXPECT_NE(order[0].token, order[1].token);
  EXPECT_EQ(state::load_pairing(), order.back());
}

}  // namespace
}  // namespace mesalo::agent
