// The real program on a virtual X server with its own session bus, inside the test's network
// namespace: its window, its page served from inside the binary, one call from the page
// through the dispatch and back, the close button, the tray menu, second starts, and the page
// walked through pairing, printers and home against the fake backend and a fake printer, and
// the report to an update's hand-over.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "program_process.hpp"
#include "support/escpos_transcript.hpp"
#include "support/fake_backend/demo_orders.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_backend/seed.hpp"
#include "support/fake_printer.hpp"
#include "support/file_contents.hpp"
#include "support/json.hpp"
#include "support/temp_dir.hpp"
#include "tray_menu_client.hpp"
#include "update/hand_over.hpp"
#include "x_window.hpp"

namespace mesalo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* required_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

class DesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP()
          << "needs an X display and a session bus (the suite runs it under xvfb-run and dbus-run-session)";
    }
    fs::create_directories(home() / "run");
    ::chmod((home() / "run").c_str(), 0700);
  }

  fs::path home() const { return temp_.path(); }
  fs::path probe_file() const { return temp_.path() / "probe.jsonl"; }

  std::unique_ptr<ProgramProcess> start(const std::vector<std::string>& args, const std::string& name,
                                        const std::map<std::string, std::string>& overrides = {}) {
    std::map<std::string, std::string> env = program_env();
    for (const auto& [key, value] : overrides) env[key] = value;
    return std::make_unique<ProgramProcess>(required_env("MESALO_PROGRAM"), args, env, home() / name);
  }

  std::map<std::string, std::string> program_env() const {
    return {
        {"HOME", home().string()},
        {"XDG_RUNTIME_DIR", (home() / "run").string()},
        {"XDG_CONFIG_HOME", (home() / "config").string()},
        {"XDG_DATA_HOME", (home() / "data").string()},
        {"MESALO_PAGE_PROBE", probe_file().string()},
        // Nothing here may leave the machine: the backend is a loopback port nobody serves.
        {"MESALO_BACKEND_URL", "http://127.0.0.1:9"},
        {"MESALO_UPDATE_MANIFEST_URL", "http://127.0.0.1:9/latest.json"},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        // Leaks of the toolkit's own caches are not ours to judge here.
        {"ASAN_OPTIONS", "detect_leaks=0"},
    };
  }

  // Every record the page probe wrote so far (to `file`, the program's own by default).
  std::vector<json::Json> probe_records(const fs::path& file_name) const {
    std::vector<json::Json> records;
    std::ifstream file(file_name);
    std::string line;
    while (std::getline(file, line)) {
      if (auto record = json::parse_lenient(line)) records.push_back(*record);
    }
    return records;
  }
  std::vector<json::Json> probe_records() const { return probe_records(probe_file()); }

  std::optional<json::Json> probe_record_with(std::string_view key) const {
    for (const json::Json& record : probe_records()) {
      if (record.contains(key)) return record;
    }
    return std::nullopt;
  }

  bool pairing_event_seen(const std::string& code) const { return pairing_event_seen(code, probe_file()); }
  bool pairing_event_seen(const std::string& code, const fs::path& probe) const {
    for (const json::Json& record : probe_records(probe)) {
      if (record.value("event", "") == "deep-link-pairing" && record.value("payload", json::Json()) == code)
        return true;
    }
    return false;
  }

  int probe_records_with(std::string_view key) const {
    auto records = probe_records();
    return static_cast<int>(
        std::ranges::count_if(records, [&](const json::Json& record) { return record.contains(key); }));
  }

  // How many times our page was loaded: the probe reports each load once.
  int page_loads() const { return probe_records_with("href"); }

  // The page answered the probe's calls, and its refused navigation is behind it.
  bool page_settled(int loads) const {
    return page_loads() == loads && probe_records_with("after_navigation") == loads;
  }

  std::optional<XWindowFacts> main_window() { return x_.find("Mesalo"); }

  // The first record the page wrote for `stage`, or the walk's failure, whichever came.
  std::optional<json::Json> stage_record(std::string_view stage) const {
    for (const json::Json& record : probe_records()) {
      std::string name = record.value("stage", "");
      if (name == stage || name == "falhou") return record;
    }
    return std::nullopt;
  }

  // The window's area of the screen, photographed into `folder` as `name`.png.
  void photograph_window(const fs::path& folder, const std::string& name) {
    std::optional<XWindowFacts> window = main_window();
    ASSERT_TRUE(window.has_value());
    fs::create_directories(folder);
    std::string command =
        fmt::format("import -window root -crop {}x{}+{}+{} +repage '{}' 2>/dev/null", window->width,
                    window->height, window->x, window->y, (folder / (name + ".png")).string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  TempDir temp_;
  XServer x_;
  TrayMenuClient tray_;
};

TEST_F(DesktopProgram, WindowPageRoundTripCloseHidesTrayOpensAndQuits) {
  auto program = start({}, "first");
  ASSERT_TRUE(eventually([&] { return main_window() && main_window()->viewable; }, 90s)) << program->output();

  XWindowFacts window = *main_window();
  EXPECT_EQ(window.width, 520);
  EXPECT_EQ(window.height, 660);
  EXPECT_EQ(window.min_width, 460);
  EXPECT_EQ(window.min_height, 560);
  EXPECT_EQ(window.max_width, 640);
  EXPECT_EQ(window.max_height, 900);
  EXPECT_NEAR(window.x, (window.screen_width - 520) / 2, 1) << "centred horizontally";
  EXPECT_NEAR(window.y, (window.screen_height - 660) / 2, 1) << "centred vertically";

  // The page came from inside the program, and a call made through window.__MESALO__ went through
  // the dispatch and came back to the page; a name in the wrong case was refused by the
  // permission check; a new window and a navigation to another scheme were refused.
  ASSERT_TRUE(eventually([&] { return probe_record_with("after_navigation").has_value(); }, 90s))
      << program->output();
  json::Json seen = *probe_record_with("href");
  EXPECT_EQ(seen["href"], "mesalo://app/");
  EXPECT_EQ(seen["version"], "0.2.7");
  EXPECT_EQ(seen["wrong_case_error"], "Command App_Version not allowed by ACL");
  EXPECT_EQ(seen["new_window_refused"], true);
  EXPECT_EQ((*probe_record_with("after_navigation"))["after_navigation"], "mesalo://app/");

  if (const char* shot = std::getenv("MESALO_SCREENSHOT")) {
    std::string command = std::string("import -window root '") + shot + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // Before any status reached it, the tray holds its first menu.
  ASSERT_TRUE(eventually([&] { return tray_.items(program->pid()).has_value(); }, 30s));
  std::vector<std::string> labels;
  std::vector<TrayItem> first_menu = tray_.items(program->pid()).value_or(std::vector<TrayItem>{});
  for (const TrayItem& item : first_menu) labels.push_back(item.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Abrir Mesalo Impressão", "Sair"}));
  EXPECT_EQ(tray_.title(program->pid()), "Mesalo Impressão");

  // The close button hides the window; the program goes on.
  x_.request_close(window.id);
  EXPECT_TRUE(eventually([&] { return main_window() && !main_window()->viewable; }, 30s));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(program->running());

  // "Abrir" brings the same page back (not loaded again: the probe did not run a second time).
  ASSERT_TRUE(tray_.click(program->pid(), "Abrir Mesalo Impressão"));
  EXPECT_TRUE(eventually([&] { return main_window() && main_window()->viewable; }, 30s));
  EXPECT_EQ(page_loads(), 1);

  // "Sair" ends the process with exit code 0.
  ASSERT_TRUE(tray_.click(program->pid(), "Sair"));
  EXPECT_EQ(program->wait_exit(30s), 0) << program->output();
  EXPECT_NE(program->output().find("[app] Mesalo Impressão 0.2.7 iniciada"), std::string::npos);
}

TEST_F(DesktopProgram, SecondStartsHandTheirLinkToTheFirstAndEnd) {
  // A link that starts the program is held until the page listens for it.
  auto first = start({"mesalo-impressao://parear?token=PRIMEIRO"}, "first");
  ASSERT_TRUE(eventually([&] { return pairing_event_seen("PRIMEIRO"); }, 90s)) << first->output();

  auto second = start({"mesalo-impressao://parear?token=AB%2012"}, "second");
  EXPECT_EQ(second->wait_exit(45s), 0) << second->output();
  EXPECT_TRUE(eventually([&] { return pairing_event_seen("AB 12"); }, 30s)) << first->output();

  // A plain second start brings the hidden window forward.
  ASSERT_TRUE(eventually([&] { return main_window().has_value(); }, 30s));
  x_.request_close(main_window()->id);
  ASSERT_TRUE(eventually([&] { return !main_window()->viewable; }, 30s));
  auto third = start({}, "third");
  EXPECT_EQ(third->wait_exit(45s), 0) << third->output();
  EXPECT_TRUE(eventually([&] { return main_window()->viewable; }, 30s));
  EXPECT_TRUE(first->running());
}

TEST_F(DesktopProgram, APageWhoseProcessIsKilledIsLoadedAgainAndHearsLinksAgain) {
  auto program = start({}, "first");
  ASSERT_TRUE(eventually([&] { return page_settled(1); }, 90s)) << program->output();
  std::vector<pid_t> web = children_named(program->pid(), "WebKitWebProces");
  ASSERT_EQ(web.size(), 1u) << "one web process for the one page";
  ASSERT_EQ(::kill(web.front(), SIGKILL), 0);

  // The program goes on, says so in its log, and its page is back and answers calls.
  ASSERT_TRUE(eventually([&] { return page_settled(2); }, 90s)) << program->output();
  EXPECT_TRUE(program->running());
  EXPECT_NE(program->output().find(
                "[janela] o processo da página terminou de repente; carregando a página de novo"),
            std::string::npos)
      << program->output();
  json::Json reloaded = probe_records().back();
  for (const json::Json& record : probe_records()) {
    if (record.contains("href")) reloaded = record;
  }
  EXPECT_EQ(reloaded["href"], "mesalo://app/");
  EXPECT_EQ(reloaded["version"], "0.2.7");
  std::vector<pid_t> now = children_named(program->pid(), "WebKitWebProces");
  EXPECT_EQ(now.size(), 1u);
  EXPECT_NE(now, web) << "a new web process holds the page";
  photograph_window(required_env("MESALO_SCREENSHOT_DIR"), "depois-do-processo-da-pagina");

  // A link handed over by a second start reaches the new page.
  auto second = start({"mesalo-impressao://parear?token=DEPOIS"}, "second");
  EXPECT_EQ(second->wait_exit(45s), 0) << second->output();
  EXPECT_TRUE(eventually([&] { return pairing_event_seen("DEPOIS"); }, 30s)) << program->output();
}

TEST_F(DesktopProgram, AWindowHiddenAWhileLetsItsPageGoAndALinkBringsItBack) {
  auto program = start({}, "first");
  ASSERT_TRUE(eventually([&] { return page_settled(1); }, 90s)) << program->output();
  ASSERT_TRUE(eventually([&] { return main_window() && main_window()->viewable; }, 30s));
  x_.request_close(main_window()->id);
  ASSERT_TRUE(eventually([&] { return !main_window()->viewable; }, 30s));

  // A minute after closing, the page's web process is gone; the program stays.
  EXPECT_FALSE(children_named(program->pid(), "WebKitWebProces").empty()) << "not let go at once";
  EXPECT_TRUE(eventually([&] { return children_named(program->pid(), "WebKitWebProces").empty(); }, 150s));
  ASSERT_TRUE(program->running()) << program->output();
  EXPECT_EQ(page_loads(), 1);

  // A link shows the window first; the page built anew gets the code.
  auto second = start({"mesalo-impressao://parear?token=VOLTEI"}, "second");
  EXPECT_EQ(second->wait_exit(45s), 0) << second->output();
  EXPECT_TRUE(eventually([&] { return main_window()->viewable; }, 30s));
  EXPECT_TRUE(eventually([&] { return pairing_event_seen("VOLTEI"); }, 90s)) << program->output();
  EXPECT_TRUE(eventually([&] { return page_settled(2); }, 90s)) << program->output();
  photograph_window(required_env("MESALO_SCREENSHOT_DIR"), "janela-mostrada-de-novo");
}

TEST_F(DesktopProgram, SilentConnectionsHoldUpNeitherAHandOverNorTheWindow) {
  // An option nobody knows neither stops a first start nor a second one.
  auto first = start({"--foo"}, "first");
  ASSERT_TRUE(eventually([&] { return probe_record_with("after_navigation").has_value(); }, 90s))
      << first->output();
  ASSERT_TRUE(eventually([&] { return tray_.items(first->pid()).has_value(); }, 30s));

  // Sixteen connections of this user that never say a word.
  std::vector<int> silent;
  const fs::path socket_path = home() / "run" / "com.mesalo.desktop" / "instance.sock";
  for (int i = 0; i < 16; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << socket_path;
    silent.push_back(fd);
  }

  // Each start gives up on its own after 5 s without a receipt, exiting 1.
  auto second = start({"mesalo-impressao://parear?token=SILENCIO"}, "second");
  EXPECT_EQ(second->wait_exit(45s), 0) << second->output();
  EXPECT_TRUE(eventually([&] { return pairing_event_seen("SILENCIO"); }, 30s)) << first->output();
  auto third = start({"--foo"}, "third");
  EXPECT_EQ(third->wait_exit(45s), 0) << third->output();

  // The window's thread still answers: the tray menu is served by it. Held behind the silent
  // connections, it would answer nothing within the menu client's 3 s per call.
  auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(tray_.items(first->pid()).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

  for (int fd : silent) ::close(fd);
  EXPECT_TRUE(first->running());
}

// scripts/run --demo starts its program through scripts/demo.bash. With a program already
// running for the same user, the demo's program runs on its own, and a link reaches it through
// its own runtime folder.
TEST_F(DesktopProgram, TheDemosProgramBesideARunningOneRunsOnItsOwn) {
  auto running = start({}, "running");
  ASSERT_TRUE(eventually([&] { return page_settled(1); }, 30s)) << running->output();

  const fs::path demo_run = home() / "demo-run";
  const fs::path demo_probe = home() / "demo-probe.jsonl";
  const fs::path temporary = home() / "tmp";
  fs::create_directories(temporary);
  const std::string script =
      R"(source "$1" && runtime=$(demo_runtime_folder) && demo_program "$2" "$runtime" "$3")";
  std::map<std::string, std::string> env = program_env();
  env["MESALO_PAGE_PROBE"] = demo_probe.string();
  env["TMPDIR"] = temporary.string();
  ProgramProcess demo("/bin/bash",
                      {"-c", script, "demo", required_env("MESALO_DEMO_SCRIPT"), demo_run.string(),
                       required_env("MESALO_PROGRAM")},
                      env, home() / "demo");

  ASSERT_TRUE(eventually(
      [&] {
        auto records = probe_records(demo_probe);
        return !demo.running() || std::ranges::any_of(records, [](const json::Json& r) {
          return r.contains("after_navigation");
        });
      },
      30s));
  ASSERT_TRUE(demo.running()) << "the demo's program handed its start over and ended\n" << demo.output();
  EXPECT_TRUE(fs::is_directory(demo_run / "data")) << "its own data folder";
  std::vector<fs::path> runtimes;
  for (const auto& entry : fs::directory_iterator(temporary)) runtimes.push_back(entry.path());
  ASSERT_EQ(runtimes.size(), 1u);
  EXPECT_TRUE(fs::exists(runtimes.front() / "com.mesalo.desktop" / "instance.sock"));

  // The link the demo prints goes to the demo's program, not to the one already running.
  std::map<std::string, std::string> link_env = program_env();
  link_env["XDG_RUNTIME_DIR"] = runtimes.front().string();
  ProgramProcess link(required_env("MESALO_PROGRAM"), {"mesalo-impressao:?token=DEMO42"}, link_env,
                      home() / "link");
  EXPECT_EQ(link.wait_exit(15s), 0) << link.output();
  EXPECT_TRUE(eventually([&] { return pairing_event_seen("DEMO42", demo_probe); }, 10s)) << demo.output();
  EXPECT_FALSE(pairing_event_seen("DEMO42"));
  EXPECT_TRUE(running->running());
  EXPECT_EQ(page_loads(), 1);
}

// Long: its own ctest entry (DesktopProgramIdle), run beside the others.
TEST_F(DesktopProgram, IdleForNinetySecondsStaysUpAndAnswers) {
  auto program = start({}, "idle");
  ASSERT_TRUE(eventually([&] { return page_settled(1); }, 90s)) << program->output();
  ASSERT_TRUE(main_window() && main_window()->viewable);
  std::this_thread::sleep_for(2s);
  // Nothing touches it; the web engine tidies up its idle script context meanwhile. The code
  // screen waits with its field focused and is not drawn again: a blinking caret would redraw
  // the window about 150 times.
  std::optional<int> redraws = x_.count_redraws(main_window()->id, 90s);
  EXPECT_TRUE(program->running()) << program->output();
  ASSERT_TRUE(redraws.has_value()) << "the X server has no damage extension";
  EXPECT_LE(*redraws, 3);

  auto second = start({"mesalo-impressao://parear?token=OCIOSO"}, "second");
  EXPECT_EQ(second->wait_exit(45s), 0) << second->output();
  EXPECT_TRUE(eventually([&] { return pairing_event_seen("OCIOSO"); }, 30s)) << program->output();
  EXPECT_TRUE(program->running());
  EXPECT_EQ(program->output().find("runtime error"), std::string::npos) << program->output();
}

// An update starts the version it installed and waits for its report: the program sends it once
// it holds the single-instance lock and its set-up is done, and never while another instance
// runs (it hands its start over and ends instead). By then a login entry that starts another
// path (an earlier version's) has been rewritten for this program.
TEST_F(DesktopProgram, StartedByAnUpdateItReportsOnlyWhenItIsTheRunningInstance) {
  fs::path entry = home() / "config" / "autostart" / "mesalo-impressao.desktop";
  write_file(entry,
             "[Desktop Entry]\nType=Application\nExec=\"/opt/mesalo/versions/0.2.6/bin/mesalo-impressao\"\n");
  for (const auto& [key, value] : program_env()) ::setenv(key.c_str(), value.c_str(), 1);
  auto up = update::start_and_await(required_env("MESALO_PROGRAM"), 180s);
  ASSERT_TRUE(up) << up.error();
  pid_t pid = *up;
  EXPECT_TRUE(eventually([&] { return tray_.items(pid).has_value(); }, 30s));
  std::string exec = "Exec=\"" + fs::canonical(required_env("MESALO_PROGRAM")).string() + "\"\n";
  EXPECT_NE(read_file(entry).find(exec), std::string::npos) << read_file(entry);

  auto second = update::start_and_await(required_env("MESALO_PROGRAM"), 90s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "saiu com 0");

  ASSERT_TRUE(tray_.click(pid, "Sair"));
  int status = 0;
  ASSERT_TRUE(eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DesktopProgram, PageWalksFromPairingThroughPrintersToHomeAndTheOrderLoopPrints) {
  fake::FakeBackend backend;
  fake::SeededRestaurant seeded = fake::seed_restaurant(backend, "DEMO42");
  FakePrinter printer({.host = "127.0.0.7"});
  const fs::path photos = fs::path(required_env("MESALO_SCREENSHOT_DIR"));

  // The walk's script, with what it needs written before it.
  json::Json walk = {{"typed_code", "demo42"},
                     {"printer_address", printer.address()},
                     {"praca", "Cozinha"},
                     {"hold_ms", 1500}};
  const fs::path script = home() / "walk.js";
  write_file(script,
             "const walk = " + walk.dump() + ";\n" + read_file(required_env("MESALO_WALKTHROUGH_SCRIPT")));

  auto program = start({}, "walk",
                       {{"MESALO_PAGE_SCRIPT", script.string()},
                        {"MESALO_BACKEND_URL", backend.url()},
                        {"MESALO_API_KEY", backend.api_key()},
                        {"MESALO_COMPUTER_EMAIL_DOMAIN", backend.email_domain()},
                        {"MESALO_DASHBOARD_HOST", "127.0.0.1"}});
  ASSERT_TRUE(eventually([&] { return main_window() && main_window()->viewable; }, 90s)) << program->output();

  // Each screen as the page reported it, photographed while the walk stays on it.
  auto reached = [&](std::string_view stage, std::chrono::milliseconds limit) -> json::Json {
    if (!eventually([&] { return stage_record(stage).has_value(); }, limit)) {
      std::string seen;
      for (const json::Json& record : probe_records()) seen += record.dump() + "\n";
      ADD_FAILURE() << "the page never reported " << stage << "; it reported:\n" << seen << program->output();
      return json::Json::object();
    }
    json::Json record = *stage_record(stage);
    EXPECT_EQ(record.value("stage", ""), stage) << record.dump() << "\n" << program->output();
    photograph_window(photos, std::string(stage));
    return record;
  };

  json::Json codigo = reached("codigo", 90s);
  EXPECT_EQ(codigo["screen"], "screen-codigo") << "an unpaired computer starts on the code screen";

  json::Json typed = reached("codigo-digitado", 30s);
  EXPECT_EQ(typed["field"], "DEM–O42") << "typed in small letters, shown in capitals with the dash";
  EXPECT_EQ(typed["submit_enabled"], true) << typed.dump();

  json::Json confirmar = reached("confirmar", 90s);
  EXPECT_EQ(confirmar["screen"], "screen-confirmar");
  EXPECT_EQ(confirmar["nome"], "Restaurante Demonstração");
  EXPECT_EQ(confirmar["endereco"], "Rua das Laranjeiras, 100");
  EXPECT_EQ(confirmar["avatar"], "R");

  json::Json impressoras = reached("impressoras", 180s);
  EXPECT_EQ(impressoras["screen"], "screen-impressoras");
  std::vector<json::Json> computers = backend.rows_where("computers", "tenant_id", seeded.tenant_id);
  ASSERT_EQ(computers.size(), 1u) << "confirming pairs this computer with the restaurant";
  // Nothing is paired before the restaurant is confirmed: the code was redeemed only after the
  // page showed the confirmation. (The rows, read as soon as the test saw the confirmation, could
  // already hold the walk's confirmation on a busy machine.)
  const auto redeemed = backend.requests("/rest/v1/rpc/redeem_pairing_code_computador");
  ASSERT_EQ(redeemed.size(), 1u);
  ASSERT_TRUE(confirmar.contains("shown_at")) << confirmar.dump();
  const std::chrono::system_clock::time_point shown(
      std::chrono::milliseconds(confirmar.value("shown_at", std::int64_t{0})));
  EXPECT_GE(redeemed.front().received, shown) << "nothing is paired before the restaurant is confirmed";
  const std::string computer_id = computers.front()["id"];

  json::Json escolhidas = reached("impressoras-escolhidas", 180s);
  EXPECT_NE(escolhidas.value("row", "").find("Cozinha"), std::string::npos) << escolhidas.dump();

  json::Json inicio = reached("home", 180s);
  EXPECT_EQ(inicio["screen"], "screen-home");
  EXPECT_EQ(inicio["version"], "Versão 0.2.7");
  // From its first frame home lists the printer just saved, and never says none is configured.
  const json::Json first = inicio.value("first", json::Json::object());
  EXPECT_NE(first.value("list", "").find("Cozinha"), std::string::npos) << inicio.dump();
  EXPECT_EQ(first.value("banner", "").find("Nenhuma impressora"), std::string::npos) << inicio.dump();

  // What was saved: one network printer of this computer at the typed address, serving the
  // kitchen and nothing else.
  std::vector<json::Json> saved = backend.rows_where("printers", "computer_id", computer_id);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front()["name"], "Cozinha");
  EXPECT_EQ(saved.front()["connection"], "network");
  EXPECT_EQ(saved.front()["address"], printer.address());
  for (std::size_t i = 0; i < seeded.praca_ids.size(); ++i) {
    json::Json praca = *backend.row("pracas", seeded.praca_ids[i]);
    if (i == 0)
      EXPECT_EQ(praca["printer_id"], saved.front()["id"]) << praca.dump();
    else
      EXPECT_TRUE(praca["printer_id"].is_null()) << praca.dump();
  }

  // A table's order sent to the kitchen now reaches the printer by the program's own loop.
  auto mesa = fake::make_kitchen_order(backend, seeded);
  ASSERT_TRUE(mesa.has_value()) << mesa.error();
  // (Connections that only checked the printer is there carry no bytes.)
  std::vector<std::uint8_t> paper;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& job : printer.jobs()) {
          if (!job.empty()) paper = job;
        }
        return !paper.empty();
      },
      180s))
      << program->output();
  std::string ticket = escpos_transcript(paper);
  EXPECT_NE(ticket.find("COZINHA"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find(fmt::format("MESA {}", *mesa)), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("1x ARROZ CARRETEIRO"), std::string::npos) << ticket;
  EXPECT_EQ(ticket.find("CAIPIRINHA"), std::string::npos) << "the bar has no printer here\n" << ticket;

  // The paired program's tray menu opens with the program's name and icon, the icon drawn at
  // the size of a menu's icons (the file's own 256 px would fill half the screen).
  std::optional<TrayItem> header;
  ASSERT_TRUE(eventually(
      [&] {
        auto items = tray_.items(program->pid());
        if (items && !items->empty() && items->front().label == "Mesalo Impressão") header = items->front();
        return header.has_value();
      },
      30s));
  EXPECT_EQ(header->icon_width, 16);
  EXPECT_EQ(header->icon_height, 16);
}

}  // namespace
}  // namespace mesalo::testing
