/*
 * Checks the XDG autostart entry. The file goes under XDG_CONFIG_HOME when that is absolute, and
 * under HOME/.config otherwise. Exec holds the program as one quoted, escaped argument, and the
 * file is written with mode 0644. The entry counts as enabled only when it names the given program
 * and has not switched itself off. A program running from a versioned folder of an install root is
 * entered through the root's `current` link.
 */
#include "shell/autostart_entry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "support/temp_dir.hpp"

namespace mesalo::shell {
namespace {

namespace fs = std::filesystem;

// The std::less<> comparator lets find take the string_view directly, without building a
// std::string.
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
  // A relative XDG_CONFIG_HOME is ignored and HOME is used.
  EXPECT_EQ(*autostart_entry_path(env_of({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}})),
            fs::path("/h/.config/autostart/mesalo-impressao.desktop"));
  // With neither variable set there is no path.
  EXPECT_FALSE(autostart_entry_path(env_of({})));
}

TEST(AutostartEntry, ExecValueQuotesTheProgramAsOneArgument) {
  struct Case {
    std::string program;
    std::string exec;
  };
  // Quotes, `$`, backticks and backslashes each get a backslash, and every backslash is then
  // doubled by desktop-entry string escaping. So `$` is written as two backslashes and `$`, and
  // one backslash becomes four. `%` is doubled so it is not read as a field code.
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
  // A newline would start a new key line in the entry, so the program is refused.
  EXPECT_FALSE(desktop_exec_value("/o/line\nExec=rm"));
}

TEST(AutostartEntry, EnableWritesTheEntryAndReadsBackEnabled) {
  testing::TempDir temp;
  fs::path entry = temp.path() / "config" / "autostart" / "mesalo-impressao.desktop";
  // A missing file reads as not enabled.
  EXPECT_EQ(autostart_enabled(entry, "/usr/bin/mesalo-impressao"), false);

  ASSERT_TRUE(enable_autostart(entry, "/usr/bin/mesalo-impressao"));
  EXPECT_EQ(autostart_enabled(entry, "/usr/bin/mesalo-impressao"), true);
  std::ifstream file(entry);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Mesalo Impressão\nExec=\"/usr/bin/mesalo-impressao\"\n"
            "Icon=mesalo-impressao\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  struct stat info{};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  // The entry's permission bits are 0644.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(AutostartEntry, EntryThatDisablesItselfIsNotEnabled) {
  testing::TempDir temp;
  // Either key alone turns off an entry that otherwise names the program.
  for (std::string line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    fs::path entry = temp.path() / "e.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nExec=\"/x\"\n" << line << "\n";
    EXPECT_EQ(autostart_enabled(entry, "/x"), false) << line;
  }
}

// After an update the running program lies in versions/0.2.8, but the entry must keep
// following `current`, and an entry naming an earlier version's path is rewritten.
TEST(AutostartEntry, FromAnInstallRootTheEntryFollowsCurrent) {
  testing::TempDir temp;
  fs::path root = temp.path() / "mesalo";
  fs::create_directories(root / "versions" / "0.2.8" / "bin");
  // The link target is relative, so `current` resolves inside the root.
  fs::create_symlink("versions/0.2.8", root / "current");
  fs::create_directories(temp.path() / "build" / "versions" / "0.1.0" / "bin");
  struct Case {
    fs::path running;
    fs::path login;
  };
  const Case cases[] = {
      {root / "versions" / "0.2.8" / "bin" / "mesalo-impressao",
       root / "current" / "bin" / "mesalo-impressao"},
      {temp.path() / "build" / "src" / "mesalo-impressao",
       temp.path() / "build" / "src" / "mesalo-impressao"},
      // The same shape without a `current` link is no install root.
      {temp.path() / "build" / "versions" / "0.1.0" / "bin" / "mesalo-impressao",
       temp.path() / "build" / "versions" / "0.1.0" / "bin" / "mesalo-impressao"},
  };
  // Only a path under versions/X/bin of a folder with a `current` link is rewritten; the other two
  // are returned unchanged.
  for (const Case& c : cases) EXPECT_EQ(login_program_path(c.running), c.login.string()) << c.running;

  fs::path entry = temp.path() / "autostart" / "mesalo-impressao.desktop";
  std::string login = login_program_path(cases[0].running);
  ASSERT_TRUE(enable_autostart(entry, (root / "versions" / "0.2.7" / "bin" / "mesalo-impressao").string()));
  // An entry naming another version's path does not count as enabled for the login path, and
  // enabling again rewrites it.
  EXPECT_EQ(autostart_enabled(entry, login), false);
  ASSERT_TRUE(enable_autostart(entry, login));
  EXPECT_EQ(autostart_enabled(entry, login), true);
}

}  // namespace
}  // namespace mesalo::shell
