/*
 * Tests dispatch_command and answer_page_call, which route a named command with JSON arguments to
 * its handler, which answers through a resolver. Dispatch uses CommandFixture's environment and
 * fakes, and resets the process-wide bridge signals and update state so that no test sees
 * another's flags. Answers are compared in show's text form, "value:<json>" or "error:<text>". The
 * tests cover which names are handled and on which thread they answer, argument checks, each
 * family of commands end to end, and the permission check in front of page calls.
 */
#include "main/command_dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "command_fixture.hpp"
#include "main/permissions.hpp"
#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "support/fake_printer.hpp"
#include "support/file_contents.hpp"
#include "update/state.hpp"

namespace mesalo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::show;

class Dispatch : public ::testing::Test, protected testing::CommandFixture {
 protected:
  void SetUp() override {
    print_bridge::reset_signals_for_tests();
    update::reset_update_state_for_tests();
  }
  void TearDown() override { update::reset_update_state_for_tests(); }
};

TEST_F(Dispatch, EveryOwnNameIsHandledInItsMode) {
  // These commands answer before dispatch returns; every other own command answers later, from
  // another thread.
  const std::vector<std::string_view> sync = {
      "is_paired",          "app_version",          "open_external",   "open_log",
      "get_settings",       "set_prevent_sleep",    "set_auto_update", "get_pending_update",
      "atualizacao_falhou", "atualizacao_bloqueada"};
  for (std::string_view name : own_command_names()) {
    testing::AnswerBox box;
    // Every own name counts as handled, even with empty arguments, where some of them answer with
    // an argument error.
    const bool handled = dispatch_command(env, {std::string(name), json::Json::object()}, box.resolver());
    ASSERT_TRUE(handled) << name;
    const bool is_sync = std::ranges::find(sync, name) != sync.end();
    if (is_sync) {
      // Answered before dispatch returned, on the caller's thread.
      EXPECT_EQ(box.count(), 1u) << name;
      EXPECT_EQ(box.thread(), std::this_thread::get_id()) << name;
    } else {
      ASSERT_TRUE(box.wait().has_value()) << name;
      EXPECT_NE(box.thread(), std::this_thread::get_id()) << name;
    }
  }
}

TEST_F(Dispatch, NamesOutsideTheTableAreNotHandled) {
  // Only exact own names are handled: case, a trailing blank, dashes, camel case, a truncated name
  // and plugin names all fall through.
  for (const char* name : {"Get_Status", "GET_STATUS", "get_status ", "", "get-status", "plugin:event|listen",
                           "getStatus", "is_paire"}) {
    testing::AnswerBox box;
    EXPECT_FALSE(dispatch_command(env, {name, json::Json::object()}, box.resolver())) << name;
    // An unhandled name leaves the resolver unused, so the caller can answer it some other way.
    EXPECT_EQ(box.count(), 0u);
  }
}

TEST_F(Dispatch, ArgumentErrorsAndQuickAnswers) {
  struct Case {
    std::string name;
    json::Json args;
    std::string answer;
  };
  // The arguments are read before any body runs. Errors follow the form "invalid args `<key>` for
  // command `<name>`: <reason>", and extra keys are ignored. print_test with only a bad numero
  // reports the missing address. 4294967296 is one past the u32 range, so it is rejected, while
  // 4294967295 passes in PrintTestReadsOptionalArguments.
  const Case cases[] = {
      {"is_paired", {{"unused", 1}}, "value:false"},
      {"app_version", {}, "value:\"0.2.7\""},
      {"get_settings", {}, R"(value:{"prevent_sleep":true,"auto_update":true})"},
      {"open_log", {}, "error:Registro indisponível."},
      {"open_external",
       {},
       "error:invalid args `path` for command `open_external`: command open_external missing required key "
       "path"},
      {"open_external",
       {{"path", 5}},
       "error:invalid args `path` for command `open_external`: invalid type: integer `5`, expected a string"},
      {"open_external",
       {{"path", nullptr}},
       "error:invalid args `path` for command `open_external`: invalid type: null, expected a string"},
      {"open_external", {{"path", "//outro.host/x"}}, "value:null"},  // starts with "/": only the dashboard
      {"open_external", {{"path", "@outro.host"}}, "error:Endereço inválido."},
      {"set_prevent_sleep",
       {{"enabled", "true"}},
       "error:invalid args `enabled` for command `set_prevent_sleep`: invalid type: string \"true\", "
       "expected a "
       "boolean"},
      {"set_auto_update",
       {},
       "error:invalid args `enabled` for command `set_auto_update`: command set_auto_update missing required "
       "key "
       "enabled"},
      {"set_auto_update",
       {{"enabled", 1}},
       "error:invalid args `enabled` for command `set_auto_update`: invalid type: integer `1`, expected a "
       "boolean"},
      {"preview_pairing",
       {},
       "error:invalid args `code` for command `preview_pairing`: command preview_pairing missing required "
       "key code"},
      {"connect_computer",
       {{"code", 123456}},
       "error:invalid args `code` for command `connect_computer`: invalid type: integer `123456`, expected a "
       "string"},
      {"save_printer_selection",
       {},
       "error:invalid args `selections` for command `save_printer_selection`: command save_printer_selection "
       "missing required key selections"},
      {"save_printer_selection",
       {{"selections", json::Json::object()}},
       "error:invalid args `selections` for command `save_printer_selection`: invalid type: map, expected a "
       "sequence"},
      {"print_test",
       {{"numero", -1}},
       "error:invalid args `address` for command `print_test`: command print_test missing required key "
       "address"},
      {"print_test",
       {{"address", "127.0.0.1:9100"}, {"numero", -1}},
       "error:invalid args `numero` for command `print_test`: invalid value: integer `-1`, expected u32"},
      {"print_test",
       {{"address", "127.0.0.1:9100"}, {"numero", 1.5}},
       "error:invalid args `numero` for command `print_test`: invalid type: floating point `1.5`, expected "
       "u32"},
      {"print_test",
       {{"address", "127.0.0.1:9100"}, {"numero", 4294967296}},
       "error:invalid args `numero` for command `print_test`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"print_test",
       {{"address", "127.0.0.1:9100"}, {"numero", "3"}},
       "error:invalid args `numero` for command `print_test`: invalid type: string \"3\", expected u32"},
      {"print_test",
       {{"address", "127.0.0.1:9100"}, {"printerId", 7}},
       "error:invalid args `printerId` for command `print_test`: invalid type: integer `7`, expected a "
       "string"},
      {"print_test",
       {{"address", "127.0.0.1:9100"}, {"praca", false}},
       "error:invalid args `praca` for command `print_test`: invalid type: boolean `false`, expected a "
       "string"},
      {"list_pracas", {}, "error:Nenhum computador pareado."},
      {"recuperar_impressoras",
       {},
       "error:invalid args `computerId` for command `recuperar_impressoras`: command recuperar_impressoras "
       "missing required key computerId"},
      {"recuperar_impressoras",
       {{"computerId", 42}},
       "error:invalid args `computerId` for command `recuperar_impressoras`: invalid type: integer `42`, "
       "expected a string"},
      {"recuperar_impressoras",
       {{"computerId", nullptr}},
       "error:invalid args `computerId` for command `recuperar_impressoras`: invalid type: null, expected a "
       "string"},
      {"recuperar_impressoras", {{"computerId", "c1"}}, "error:Nenhum computador pareado."},
      {"listar_recuperacao", {}, "value:null"},
  };
  for (const auto& c : cases) {
    // A case written with {} holds a null JSON value, so it is replaced by an empty object.
    const json::Json args = c.args.is_null() ? json::Json::object() : c.args;
    auto [handled, answer] = call(c.name, args);
    EXPECT_TRUE(handled) << c.name;
    EXPECT_EQ(show(answer), c.answer) << c.name << " " << json::dump(args);
  }
  // None of the refused calls ran a body.
  EXPECT_THAT(test_pages, ElementsAre());
  EXPECT_EQ(desktop.keep_awake(), std::nullopt);
  // No settings file shows that the refused setting commands saved nothing.
  EXPECT_FALSE(std::filesystem::exists(data_dir.path() / "settings.json"));
  EXPECT_EQ(backend.requests("/rest/v1/rpc/preview_pairing_code").size(), 0u);
  EXPECT_EQ(backend.requests("/rest/v1/rpc/recuperar_impressoras").size(), 0u);
}

// The system may take seconds to answer a keep-awake request; the caller (the window's thread)
// goes on meanwhile, and the page hears once, when the system has answered.
TEST_F(Dispatch, KeepAwakeIsAnsweredOnceTheSystemAnswersAndNotBefore) {
  struct Case {
    bool enabled;
    bool refused;
    std::string answer;
  };
  // A refused request still answers with a value, {"aplicado":false}, rather than an error.
  const Case cases[] = {
      {true, false, "value:null"},
      {false, false, "value:null"},
      {true, true, R"(value:{"aplicado":false})"},
  };
  // Power answers are held until answer_power releases them one at a time.
  desktop.hold_power_answers(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("enabled {}, refused {}", c.enabled, c.refused));
    desktop.fail_power(c.refused);
    testing::AnswerBox box;
    ASSERT_TRUE(dispatch_command(env, {"set_prevent_sleep", {{"enabled", c.enabled}}}, box.resolver()));
    // Dispatch has returned with the request still pending and no answer yet.
    EXPECT_EQ(box.count(), 0u);
    EXPECT_EQ(desktop.power_answers_held(), 1u);
    // Saved before the system was asked.
    EXPECT_EQ(state::load_settings().prevent_sleep, c.enabled);
    // The resolver runs inside answer_power, so the page hears on the thread that delivers the
    // system's answer.
    ASSERT_TRUE(desktop.answer_power());
    EXPECT_EQ(box.count(), 1u);
    EXPECT_EQ(box.thread(), std::this_thread::get_id());
    EXPECT_EQ(show(box.wait()), c.answer);
  }
  // All three held answers were released, so none is left.
  EXPECT_FALSE(desktop.answer_power());
}

TEST_F(Dispatch, PrintTestReadsOptionalArguments) {
  // A null printerId counts as absent. test_pages holds "address|nome|praca|numero" with "-" for
  // each absent value; 4294967295, the largest u32, is accepted.
  EXPECT_EQ(show(call("print_test", {{"address", "127.0.0.1:9100"}, {"printerId", nullptr}}).second),
            "value:null");
  EXPECT_EQ(show(call("print_test", {{"address", "127.0.0.1:9101"},
                                     {"nome", "Cozinha"},
                                     {"praca", "Grelha"},
                                     {"numero", 4294967295u}})
                     .second),
            "value:null");
  EXPECT_THAT(test_pages, ElementsAre("127.0.0.1:9100|-|-|-", "127.0.0.1:9101|Cozinha|Grelha|4294967295"));
}

TEST_F(Dispatch, PrintTestRejectsWithThePrintersText) {
  // The replaced print body's error text becomes the answer unchanged.
  env.print_test_page = [](std::string_view, const std::optional<std::string>&,
                           const std::optional<std::string>&,
                           std::optional<std::uint32_t>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("A impressora está sem papel"));
  };
  EXPECT_EQ(show(call("print_test", {{"address", "127.0.0.1:9100"}}).second),
            "error:A impressora está sem papel");
}

TEST_F(Dispatch, StatusIsTheSharedRecordsJsonForm) {
  // get_status answers the serialized form of a copy of the shared record, so the change made here
  // shows in it.
  app.status().mutate([](state::BridgeStatus& s) {
    s.connected = true;
    s.tenant_nome = "Cantina Boa";
  });
  EXPECT_EQ(show(call("get_status").second), "value:" + state::serialize_bridge_status(app.status().copy()));
}

TEST_F(Dispatch, DeviceListingsAnswerTheirListings) {
  // Listings answer an object with "dispositivos" and "erro" even on failure; the serial error is
  // wrapped in a sentence, and USB with no devices gives a null "erro".
  spooler.printers = {"EPSON_TM_T20", "PDF"};
  serial_ports.error = "sem permissão";
  const std::string windows = show(call("list_windows_printers").second);
  EXPECT_THAT(windows, ::testing::StartsWith(R"(value:{"dispositivos":[{)"));
  EXPECT_THAT(windows, HasSubstr("EPSON_TM_T20"));
  EXPECT_EQ(show(call("list_serial_ports").second),
            R"(value:{"dispositivos":[],"erro":"não foi possível listar portas seriais: sem permissão"})");
  EXPECT_EQ(show(call("list_usb_printers").second), R"(value:{"dispositivos":[],"erro":null})");
}

TEST_F(Dispatch, FourListingsStartedTogetherAnswerIndependently) {
  // The same command is started twice among the four; each resolver gets exactly one answer,
  // whatever the order of completion.
  testing::AnswerBox boxes[4];
  const char* names[] = {"list_windows_printers", "list_usb_printers", "list_serial_ports",
                         "list_windows_printers"};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(dispatch_command(env, {names[i], json::Json::object()}, boxes[i].resolver()));
  for (auto& box : boxes) {
    EXPECT_TRUE(box.wait().has_value());
    EXPECT_EQ(box.count(), 1u);
  }
}

TEST_F(Dispatch, NetworkScanListsThePrintersOfTheSubnet) {
  // Two fake printers on one port at different loopback addresses, found only because the scan
  // probes that port.
  testing::FakePrinter low({.host = "127.0.0.31"});
  testing::FakePrinter high({.host = "127.0.0.200", .port = low.port()});
  env.network_scan.port = low.port();
  // Results are in numeric address order (.31 before .200, the reverse of text order), with the
  // address as both target and label.
  EXPECT_EQ(show(call("scan_network_printers").second),
            R"(value:{"dispositivos":[{"target":"127.0.0.31","label":"127.0.0.31"},)"
            R"({"target":"127.0.0.200","label":"127.0.0.200"}],"erro":null})");
  EXPECT_EQ(prober.tried().size(), 253u);

  // Without a local address, the answer explains why in "erro" and no sweep starts, so the count
  // stays at 1 from the first call.
  env.network_scan.local_address = [] { return std::optional<printers::Ipv4Address>(); };
  EXPECT_EQ(
      show(call("scan_network_printers").second),
      R"(value:{"dispositivos":[],"erro":"este computador não tem uma conexão de rede ativa, então não foi )"
      R"(possível procurar impressoras de rede"})");
  EXPECT_EQ(prober.sweeps(), 1u);
  EXPECT_THAT(prober.refused(), ElementsAre());
}

TEST_F(Dispatch, RecoveryThroughTheFakeBackend) {
  // Two computers in one tenant: this machine is paired as the new one. The old one has one
  // printer at a port nothing listens on and one at a live fake printer.
  const std::string tenant = backend.add_tenant("Cantina Boa");
  const auto computer = backend.add_computer(tenant, "Caixa novo");
  const auto old_computer = backend.add_computer(tenant, "Caixa antigo");
  ASSERT_TRUE(state::save_pairing(computer.email, computer.token).has_value());
  // Cleared so that its being set later can only come from the recovery.
  print_bridge::RECHECK_PRINTERS.store(false);
  testing::FakePrinter reachable;
  const std::string gone = fmt::format("127.0.0.1:{}", testing::FakePrinter::unused_port());
  for (const auto& [name, address] : {std::pair{"Bar", gone}, std::pair{"Cozinha", reachable.address()}})
    backend.insert("printers", {{"tenant_id", tenant},
                                {"computer_id", old_computer.computer_id},
                                {"name", name},
                                {"connection", "network"},
                                {"address", address}});

  // The offer names the old computer, and "encontrada" gives each printer's reachability as
  // checked now: false for the closed port, true for the fake.
  EXPECT_EQ(
      show(call("listar_recuperacao").second),
      fmt::format(
          R"(value:{{"computer_id":"{}","name":"Caixa antigo","impressoras":[)"
          R"({{"name":"Bar","connection":"network","address":"{}","pracas":[],"encontrada":false}},)"
          R"({{"name":"Cozinha","connection":"network","address":"{}","pracas":[],"encontrada":true}}]}})",
          old_computer.computer_id, gone, reachable.address()));
  // Its own id is no computer to take printers from: the backend's text.
  EXPECT_EQ(show(call("recuperar_impressoras", {{"computerId", computer.computer_id}}).second),
            "error:Computador não encontrado.");
  // A refused recovery leaves the printer-change flag unset.
  EXPECT_FALSE(print_bridge::PRINTERS_CHANGED.load());

  // Two printers taken over and no queued orders; the change and recheck flags are set, and both
  // printers appear in the status.
  EXPECT_EQ(show(call("recuperar_impressoras", {{"computerId", old_computer.computer_id}}).second),
            R"(value:{"impressoras":2,"pedidos_na_fila":0})");
  EXPECT_TRUE(print_bridge::PRINTERS_CHANGED.load());
  EXPECT_TRUE(print_bridge::RECHECK_PRINTERS.load());
  EXPECT_EQ(app.status().copy().printers.size(), 2u);
  // Nothing is left to offer.
  EXPECT_EQ(show(call("listar_recuperacao").second), "value:null");
}

TEST_F(Dispatch, PairingThroughTheFakeBackend) {
  const std::string tenant = backend.add_tenant("Cantina Boa", "Rua das Flores, 10");
  backend.add_pairing_code("ABC123", tenant);
  // The code's surrounding blanks are trimmed before the backend is asked.
  EXPECT_EQ(
      show(call("preview_pairing", {{"code", " ABC123 "}}).second),
      R"(value:{"ok":true,"error":null,"motivo":null,"tenant_nome":"Cantina Boa","endereco":"Rua das Flores, 10"})");
  // Connecting saves the pairing and starts the order loop with its token; a second use of the
  // code is refused with the backend's text.
  EXPECT_EQ(show(call("connect_computer", {{"code", "ABC123"}}).second), R"(value:{"impressoras":0})");
  ASSERT_TRUE(state::load_pairing().has_value());
  EXPECT_THAT(started_loops, ElementsAre(state::load_pairing()->token));
  EXPECT_EQ(show(call("is_paired").second), "value:true");
  EXPECT_EQ(show(call("connect_computer", {{"code", "ABC123"}}).second), "error:Este código já foi usado.");
}

// The steps share the fake update source and the update state, so they must run in order; each
// arrange changes the source before its call. The second "no update client" step relies on the
// first having set unavailable.
TEST_F(Dispatch, UpdateCommandsAnswerThroughTheGivenClientSource) {
  std::filesystem::create_directories(data_dir.path());
  const auto marker = data_dir.path() / "atualizacao-tentada.txt";
  struct Step {
    const char* what;
    std::function<void()> arrange;
    std::string name;
    std::string answer;
  };
  // The marker holds the version an install was tried for. Checking it while running 0.2.7 finds
  // that 0.2.9 did not take, so atualizacao_falhou reports "0.2.9".
  const Step steps[] = {
      {"nothing checked yet", [] {}, "get_pending_update", "value:null"},
      {"no install attempted", [] {}, "atualizacao_falhou", "value:null"},
      {"Linux blocks no installer", [] {}, "atualizacao_bloqueada", "value:false"},
      {"no update client", [&] { updates.unavailable = "sem rede"; }, "check_for_updates",
       "error:Atualizador indisponível: sem rede"},
      {"no update client", [] {}, "install_update", "error:Atualizador indisponível: sem rede"},
      {"a newer release",
       [&] {
         updates.unavailable.reset();
         updates.offered = "0.2.8";
       },
       "check_for_updates", "value:\"0.2.8\""},
      {"the release found is pending", [] {}, "get_pending_update", "value:\"0.2.8\""},
      {"the release withdrawn", [&] { updates.offered.reset(); }, "check_for_updates", "value:null"},
      {"nothing pending any more", [] {}, "get_pending_update", "value:null"},
      {"nothing to install", [] {}, "install_update", "error:Nenhuma atualização disponível."},
      {"an install that returns", [&] { updates.offered = "0.2.9"; }, "install_update", "value:null"},
      {"an earlier install that did not happen",
       [&] {
         testing::write_file(marker, "0.2.9");
         update::conferir_tentativa("0.2.7");
       },
       "atualizacao_falhou", "value:\"0.2.9\""},
  };
  for (const Step& step : steps) {
    step.arrange();
    EXPECT_EQ(show(call(step.name).second), step.answer) << step.what;
  }
  // The install reported its chunk to the page.
  EXPECT_THAT(desktop.events(),
              ::testing::Contains(std::pair<std::string, std::string>("update-progress", "100")));
}

// A policy that always reports the blocking feature as on.
class PolicyOn final : public update::InstallBlockingPolicy {
 public:
  bool is_smart_app_control_on() const override { return true; }
};

TEST_F(Dispatch, UpdateCommandsFollowTheGivenInstallPolicy) {
  std::filesystem::create_directories(data_dir.path());
  const PolicyOn policy_on;
  // The fixture's environment with only the install policy replaced.
  CommandEnv blocked{.app = app,
                     .opener = env.opener,
                     .power = env.power,
                     .settings = env.settings,
                     .runtime = runtime,
                     .spooler = spooler,
                     .usb = usb,
                     .serial_ports = serial_ports,
                     .dialer = env.dialer,
                     .network_scan = env.network_scan,
                     .print_test_page = env.print_test_page,
                     .start_bridge = env.start_bridge,
                     .update_source = env.update_source,
                     .install_policy = policy_on};
  updates.offered = "0.2.8";
  // With the policy on, atualizacao_bloqueada answers true and install_update is refused, even
  // though 0.2.8 is offered.
  for (const auto& [name, answer] :
       {std::pair<std::string, std::string>{"atualizacao_bloqueada", "value:true"},
        {"install_update",
         "error:O Controle Inteligente de Aplicativos do Windows bloqueia esta atualização."}}) {
    testing::AnswerBox box;
    ASSERT_TRUE(dispatch_command(blocked, {name, json::Json::object()}, box.resolver()));
    EXPECT_EQ(show(box.wait()), answer) << name;
  }
  // Refused before any update client was opened: no request, no marker.
  EXPECT_EQ(updates.clients_opened, 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir.path() / "atualizacao-tentada.txt"));
}

TEST_F(Dispatch, PageCallsPassThePermissionCheckFirst) {
  const CallOrigin main_page{.window_label = "main", .webview_label = "main", .local = true};
  const CallOrigin other_window{.window_label = "popup", .webview_label = "popup", .local = true};
  const CallOrigin remote{.window_label = "main", .webview_label = "main", .local = false};
  struct Case {
    std::string name;
    json::Json args;
    CallOrigin origin;
    std::string answer;
  };
  // The origin is checked first, then whether a handler exists (a granted plugin command with none
  // gives "not found"), and only then the arguments.
  const Case cases[] = {
      {"app_version", json::Json::object(), main_page, "value:\"0.2.7\""},
      // Refused before its arguments are read: the refusal, not the argument error.
      {"set_prevent_sleep",
       {{"enabled", "true"}},
       other_window,
       "error:Command set_prevent_sleep not allowed by ACL"},
      {"set_prevent_sleep", json::Json::object(), remote,
       "error:Command set_prevent_sleep not allowed by ACL"},
      {"Get_Status", json::Json::object(), main_page, "error:Command Get_Status not allowed by ACL"},
      {"delete_everything", {{"x", 1}}, main_page, "error:Command delete_everything not allowed by ACL"},
      // Granted, but no body of the program's answers it.
      {"plugin:path|join", json::Json::object(), main_page, "error:Command plugin:path|join not found"},
      {"set_prevent_sleep",
       {{"enabled", "true"}},
       main_page,
       "error:invalid args `enabled` for command `set_prevent_sleep`: invalid type: string \"true\", "
       "expected a "
       "boolean"},
  };
  for (const auto& c : cases) {
    testing::AnswerBox box;
    // Unlike dispatch_command, answer_page_call answers every call exactly once, refusals
    // included.
    answer_page_call(env, c.origin, {c.name, c.args}, box.resolver());
    EXPECT_EQ(show(box.wait()), c.answer) << c.name;
    EXPECT_EQ(box.count(), 1u);
  }
  // No set_prevent_sleep call reached the power port: the main page's call failed on its argument,
  // and the others were refused.
  EXPECT_EQ(desktop.keep_awake(), std::nullopt);
}

}  // namespace
}  // namespace mesalo::desktop
