// The real program on a virtual X server with its own session bus, inside the test's network
// namespace: its window, its page served from inside the binary, one call from the page
// through the dispatch and back, the close button, the tray menu, and second starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "program_process.hpp"
#include "support/json.hpp"
#include "support/temp_dir.hpp"
#include "tray_menu_client.hpp"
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
      GTEST_SKIP() << "needs an X display and a session bus (the suite runs it under xvfb-run and dbus-run-session)";
    }
    fs::create_directories(home() / "run");
    ::chmod((home() / "run").c_str(), 0700);
  }

  fs::path home() const { return temp_.path(); }
  fs::path probe_file() const { return temp_.path() / "probe.jsonl"; }

  std::unique_ptr<ProgramProcess> start(const std::vector<std::string>& args, const std::string& name) {
    std::map<std::string, std::string> env{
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
    return std::make_unique<ProgramProcess>(required_env("MESALO_PROGRAM"), args, env, home() / name);
  }

  // Every record the page probe wrote so far.
  std::vector<json::Json> probe_records() const {
    std::vector<json::Json> records;
    std::ifstream file(probe_file());
    std::string line;
    while (std::getline(file, line)) {
      if (auto record = json::parse_lenient(line)) records.push_back(*record);
    }
    return records;
  }

  std::optional<json::Json> probe_record_with(std::string_view key) const {
    for (const json::Json& record : probe_records()) {
      if (record.contains(key)) return record;
    }
    return std::nullopt;
  }

  bool pairing_event_seen(const std::string& code) const {
    for (const json::Json& record : probe_records()) {
      if (record.value("event", "") == "deep-link-pairing" && record.value("payload", json::Json()) == code) return true;
    }
    return false;
  }

  std::optional<XWindowFacts> main_window() { return x_.find("Mesalo"); }

  TempDir temp_;
  XServer x_;
  TrayMenuClient tray_;
};

TEST_F(DesktopProgram, WindowPageRoundTripCloseHidesTrayOpensAndQuits) {
  auto program = start({}, "first");
  ASSERT_TRUE(eventually([&] { return main_window() && main_window()->viewable; }, 30s)) << program->output();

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
  ASSERT_TRUE(eventually([&] { return probe_record_with("after_navigation").has_value(); }, 30s)) << program->output();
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
  ASSERT_TRUE(eventually([&] { return tray_.items(program->pid()).has_value(); }, 10s));
  std::vector<std::string> labels;
  std::vector<TrayItem> first_menu = tray_.items(program->pid()).value_or(std::vector<TrayItem>{});
  for (const TrayItem& item : first_menu) labels.push_back(item.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Abrir Mesalo Impressão", "Sair"}));
  EXPECT_EQ(tray_.title(program->pid()), "Mesalo Impressão");

  // The close button hides the window; the program goes on.
  x_.request_close(window.id);
  EXPECT_TRUE(eventually([&] { return main_window() && !main_window()->viewable; }, 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(program->running());

  // "Abrir" brings the same page back (not loaded again: the probe did not run a second time).
  ASSERT_TRUE(tray_.click(program->pid(), "Abrir Mesalo Impressão"));
  EXPECT_TRUE(eventually([&] { return main_window() && main_window()->viewable; }, 10s));
  int page_loads = 0;
  for (const json::Json& record : probe_records()) page_loads += record.contains("href") ? 1 : 0;
  EXPECT_EQ(page_loads, 1);

  // "Sair" ends the process with exit code 0.
  ASSERT_TRUE(tray_.click(program->pid(), "Sair"));
  EXPECT_EQ(program->wait_exit(10s), 0) << program->output();
  EXPECT_NE(program->output().find("[app] Mesalo Impressão 0.2.7 iniciada"), std::string::npos);
}

TEST_F(DesktopProgram, SecondStartsHandTheirLinkToTheFirstAndEnd) {
  // A link that starts the program is held until the page listens for it.
  auto first = start({"mesalo-impressao://parear?token=PRIMEIRO"}, "first");
  ASSERT_TRUE(eventually([&] { return pairing_event_seen("PRIMEIRO"); }, 30s)) << first->output();

  auto second = start({"mesalo-impressao://parear?token=AB%2012"}, "second");
  EXPECT_EQ(second->wait_exit(15s), 0) << second->output();
  EXPECT_TRUE(eventually([&] { return pairing_event_seen("AB 12"); }, 10s)) << first->output();

  // A plain second start brings the hidden window forward.
  ASSERT_TRUE(eventually([&] { return main_window().has_value(); }, 10s));
  x_.request_close(main_window()->id);
  ASSERT_TRUE(eventually([&] { return !main_window()->viewable; }, 10s));
  auto third = start({}, "third");
  EXPECT_EQ(third->wait_exit(15s), 0) << third->output();
  EXPECT_TRUE(eventually([&] { return main_window()->viewable; }, 10s));
  EXPECT_TRUE(first->running());
}

}  // namespace
}  // namespace mesalo::testing
