#include "shell/autostart_entry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "support/temp_dir.hpp"

namespace mesalo::shell {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(AutostartEntry, PathFromConfigFolderElseHome) {
  EXPECT_EQ(*autostart_entry_path(env_of({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})),
            fs::path("/c/autostart/mesalo-impressao.desktop"));
  EXPECT_EQ(*autostart_entry_path(env_of({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}})),
            fs::path("/h/.config/autostart/mesalo-impressao.desktop"));
  EXPECT_FALSE(autostart_entry_path(env_of({})));
}

TEST(AutostartEntry, ExecValueQuotesTheProgramAsOneArgument) {
  struct Case {
    std::string program;
    std::string exec;
  };
  const Case cases[] = {
      {"/usr/bin/mesalo-impressao", R"("/usr/bin/mesalo-impressao")"},
      {"/opt/Mesalo Impressão/bin", R"("/opt/Mesalo Impressão/bin")"},
      {"/o/$HOME`id`\"q\"", R"("/o/\\$HOME\\`id\\`\\"q\\"")"},
      {"/o/back\\slash", R"("/o/back\\\\slash")"},
      {"/o/100%", R"("/o/100%%")"},
  };
  for (const Case& c : cases) {
    auto exec = desktop_exec_value(c.program);
    ASSERT_TRUE(exec) << c.program;
    EXPECT_EQ(*exec, c.exec) << c.program;
  }
  EXPECT_FALSE(desktop_exec_value("/o/line\nExec=rm"));
}

TEST(AutostartEntry, EnableWritesTheEntryAndReadsBackEnabled) {
  testing::TempDir temp;
  fs::path entry = temp.path() / "config" / "autostart" / "mesalo-impressao.desktop";
  EXPECT_EQ(autostart_enabled(entry), false);

  ASSERT_TRUE(enable_autostart(entry, "/usr/bin/mesalo-impressao"));
  EXPECT_EQ(autostart_enabled(entry), true);
  std::ifstream file(entry);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Mesalo Impressão\nExec=\"/usr/bin/mesalo-impressao\"\n"
            "Icon=mesalo-impressao\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  struct stat info{};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(AutostartEntry, EntryThatDisablesItselfIsNotEnabled) {
  testing::TempDir temp;
  for (std::string line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    fs::path entry = temp.path() / "e.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nExec=x\n" << line << "\n";
    EXPECT_EQ(autostart_enabled(entry), false) << line;
  }
}

}  // namespace
}  // namespace mesalo::shell
