/*
 * Tests installing an update into a tree of versions/<version> folders chosen by a `current`
 * symlink. The TreeInstall tests call unpack_and_switch on a package descriptor. They check where
 * it unpacks and how it relinks `current`, and they check that a refusal (bad archive, unsafe
 * member names or links, invalid version, the version `current` already names) leaves the tree as
 * it was. They also check that interrupted installs and download folders are cleared, except while
 * an InstallTicket is held. InstallInChildProcess runs the whole update in a separate program
 * against a local server, then checks the hand-over, the clean-up and the roll-back.
 */
#include "update/installer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "print_bridge/signals.hpp"
#include "support/file_contents.hpp"
#include "support/manual_clock.hpp"
#include "support/minisign_key.hpp"
#include "support/recording_app_handle.hpp"
#include "support/run_program.hpp"
#include "support/scoped_app_data_dir.hpp"
#include "support/scoped_log_file.hpp"
#include "support/temp_dir.hpp"
#include "support/update_package.hpp"
#include "support/update_server.hpp"
#include "update/auto_loop.hpp"
#include "update/commands.hpp"
#include "update/package_tree.hpp"
#include "update/service.hpp"
#include "update/state.hpp"

namespace mesalo::update {
namespace {

namespace fs = std::filesystem;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Lists only the direct entries of a folder, in no fixed order, which is why most checks use
// UnorderedElementsAre or expect a single name.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class TreeInstall : public ::testing::Test {
 protected:
  // Every test starts from a root holding versions/0.2.7 with `current` linked as
  // "versions/0.2.7", the state the refusal checks compare against.
  void SetUp() override {
    root_ = temp_.path() / "mesalo-impressao";
    testing::make_install_root(root_, "0.2.7");
  }

  // The installer gets an open descriptor, not a path, and the descriptor is closed here whether
  // the install succeeded or not.
  std::expected<fs::path, std::string> install_file(const fs::path& package, std::string_view version) {
    int fd = open(package.c_str(), O_RDONLY | O_CLOEXEC);
    auto result = unpack_and_switch(root_, fd, version);
    close(fd);
    return result;
  }

  testing::TempDir temp_;
  fs::path root_;
};

TEST_F(TreeInstall, UnpacksBesideTheRunningVersionAndSwitchesTheLink) {
  testing::make_update_package(temp_.path() / "p.tar.gz", "0.2.8");
  auto program = install_file(temp_.path() / "p.tar.gz", "0.2.8");
  ASSERT_TRUE(program) << program.error();
  // The returned program path goes through `current`, so it follows the link rather than naming
  // versions/0.2.8 directly.
  EXPECT_EQ(*program, root_ / "current" / "bin" / "mesalo-impressao");
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.8"));
  EXPECT_EQ(testing::read_file(root_ / "current" / "share" / "version.txt"), "0.2.8");
  EXPECT_EQ(testing::read_file(root_ / "versions" / "0.2.7" / "share" / "version.txt"), "0.2.7");
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
  // Only `current` and `versions` remain in the root, so no temporary link or unpack folder is
  // left behind.
  EXPECT_THAT(entries(root_), UnorderedElementsAre("current", "versions"));
}

TEST_F(TreeInstall, ALeftoverFolderOfTheSameVersionIsReplaced) {
  testing::write_file(root_ / "versions" / "0.2.8" / "half-written", "x");
  testing::make_update_package(temp_.path() / "p.tar.gz", "0.2.8");
  ASSERT_TRUE(install_file(temp_.path() / "p.tar.gz", "0.2.8"));
  // The leftover folder is replaced as a whole rather than merged, so its stray file is gone.
  EXPECT_FALSE(fs::exists(root_ / "versions" / "0.2.8" / "half-written"));
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
}

// A launcher naming versions/0.2.7 started an older program than `current` names; the
// offered version is the one `current` already runs, whichever way its link is written.
TEST_F(TreeInstall, TheFolderCurrentNamesIsNeverReplaced) {
  // Builds a complete 0.2.8 in another root and moves its folder in. versions/0.2.8 is then a
  // working install whose program differs from the package's.
  testing::make_install_root(temp_.path() / "other", "0.2.8");
  fs::rename(temp_.path() / "other" / "versions" / "0.2.8", root_ / "versions" / "0.2.8");
  std::string installed_program =
      testing::read_file(root_ / "versions" / "0.2.8" / "bin" / "mesalo-impressao");
  // The package's program exits at once, so if the installer replaced the folder, the program read
  // at the end would differ from installed_program.
  testing::make_update_package(temp_.path() / "p.tar.gz", "0.2.8", testing::NewProgram::ExitsAtOnce);
  // The four link texts all lead to versions/0.2.8: plain relative, with "./" and a trailing
  // slash, absolute, and through "0.2.7/..". The refusal must go by the folder the link reaches,
  // not by its text.
  for (const fs::path& link : {fs::path("versions/0.2.8"), fs::path("./versions/0.2.8/"),
                               root_ / "versions" / "0.2.8", fs::path("versions/0.2.7/../0.2.8")}) {
    SCOPED_TRACE(link.string());
    fs::remove(root_ / "current");
    fs::create_symlink(link, root_ / "current");

    auto result = install_file(temp_.path() / "p.tar.gz", "0.2.8");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "a versão 0.2.8 já está instalada; feche e abra o programa para usá-la");
    // The link is left exactly as written, not rewritten to a normalised form.
    EXPECT_EQ(fs::read_symlink(root_ / "current"), link);
    EXPECT_EQ(testing::read_file(root_ / "current" / "bin" / "mesalo-impressao"), installed_program);
    EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
    EXPECT_THAT(entries(root_), UnorderedElementsAre("current", "versions"));
  }
}

TEST_F(TreeInstall, AnInterruptedUnpackIsClearedAtTheNextInstall) {
  // The installer clears the hidden unpack folder under versions and the hidden `.current-*` link
  // in the root on the next install.
  testing::write_file(root_ / "versions" / ".desempacotando-Ab12Cd" / "bin" / "mesalo-impressao", "half");
  fs::create_symlink("versions/0.2.7", root_ / ".current-4242");
  testing::make_update_package(temp_.path() / "p.tar.gz", "0.2.8");
  ASSERT_TRUE(install_file(temp_.path() / "p.tar.gz", "0.2.8"));
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
  EXPECT_THAT(entries(root_), UnorderedElementsAre("current", "versions"));
}

TEST_F(TreeInstall, AtStartLeftoversGoUnlessAnInstallRuns) {
  fs::path downloads = temp_.path() / "atualizacoes";
  auto leave_leftovers = [&] {
    testing::write_file(downloads / "download-Xy12Zz" / "pacote", "package bytes");
    testing::write_file(root_ / "versions" / ".desempacotando-Ab12Cd" / "share" / "version.txt", "0.2.8");
    fs::create_symlink("versions/0.2.7", root_ / ".current-4242");
  };
  leave_leftovers();
  {
    // While a ticket is held, an install may be using these files, so the clean-up leaves the
    // download folder's entry in place.
    auto running_install = InstallTicket::try_take();
    remove_update_leftovers(downloads, root_);
    EXPECT_THAT(entries(downloads), ElementsAre("download-Xy12Zz"));
  }
  // With the ticket released, the same call clears the downloads, the hidden unpack folder and the
  // stray link, but leaves `current` and versions/0.2.7.
  remove_update_leftovers(downloads, root_);
  EXPECT_TRUE(fs::is_empty(downloads));
  EXPECT_THAT(entries(root_ / "versions"), ElementsAre("0.2.7"));
  EXPECT_THAT(entries(root_), UnorderedElementsAre("current", "versions"));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.7"));
}

// Packages whose tree must never become `current`, each built with the real tar.
TEST_F(TreeInstall, AnUnsafeOrBrokenPackageLeavesTheInstallAsItWas) {
  fs::path tree = temp_.path() / "tree";
  testing::write_file(tree / "bin" / "mesalo-impressao", "#!/bin/sh\nexit 0\n");
  fs::permissions(tree / "bin" / "mesalo-impressao", fs::perms::owner_all);
  testing::write_file(tree / "share" / "version.txt", "0.2.8");
  testing::write_file(tree / "readme.txt", "no program here");
  // Plain text given to tar, so tar fails and the refusal quotes its exit status.
  testing::write_file(temp_.path() / "not-a-tar", "this is not an archive");
  // A runnable file outside every package tree; each case checks that it still exists after the
  // refused install.
  fs::path outside = temp_.path() / "outside-program";
  testing::write_file(outside, "#!/bin/sh\nexit 0\n");
  fs::permissions(outside, fs::perms::owner_all);

  // Trees with links, each in a folder of its own: the program itself a link out of the tree,
  // a link inside the tree, a relative link that climbs out, and a chain of links that each
  // look inside but together lead out.
  auto linked_tree = [&](const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& links) {
    fs::path folder = temp_.path() / name;
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "share" / "x" / "y");
    // When a case makes bin/mesalo-impressao itself a link, the real program is not copied, so the
    // link can take that name.
    if (std::none_of(links.begin(), links.end(), [](auto& l) { return l.first == "bin/mesalo-impressao"; })) {
      fs::copy_file(tree / "bin" / "mesalo-impressao", folder / "bin" / "mesalo-impressao");
    }
    testing::write_file(folder / "share" / "real-program", "#!/bin/sh\nexit 0\n");
    fs::permissions(folder / "share" / "real-program", fs::perms::owner_all);
    for (const auto& [link, target] : links) fs::create_symlink(target, folder / link);
    return folder;
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"not an archive", [&](const fs::path& p) { fs::copy_file(temp_.path() / "not-a-tar", p); },
       "não foi possível ler o pacote (tar saiu com 2: "},
      {"no program", [&](const fs::path& p) { testing::make_archive(p, tree, {"readme.txt"}); },
       "o pacote não traz o programa bin/mesalo-impressao"},
      {"absolute member name",
       [&](const fs::path& p) {
         // Tar's -P keeps the leading slash, so the archive really holds an absolute member name.
         testing::make_archive(p, tree, {"bin", outside.string()}, {"-P"});
       },
       "o pacote traz um caminho absoluto: " + outside.string()},
      {"member name with ..",
       [&](const fs::path& p) {
         // -P also keeps the ".." component, so the name reaches the installer unchanged.
         testing::make_archive(p, tree, {"bin", "share/../share/version.txt"}, {"-P"});
       },
       "o pacote traz um caminho com '..': share/../share/version.txt"},
      {"program links out of the tree",
       [&](const fs::path& p) {
         testing::make_archive(p, linked_tree("abs", {{"bin/mesalo-impressao", outside.string()}}), {"bin"});
       },
       "o pacote traz um link com caminho absoluto: bin/mesalo-impressao -> " + outside.string()},
      {"program is a link inside the tree",
       [&](const fs::path& p) {
         testing::make_archive(p, linked_tree("inside", {{"bin/mesalo-impressao", "../share/real-program"}}),
                               {"bin", "share"});
       },
       "o programa bin/mesalo-impressao do pacote não é um arquivo comum"},
      {"relative link climbing out",
       [&](const fs::path& p) {
         testing::make_archive(p, linked_tree("climb", {{"share/lib", "../../../outside-program"}}),
                               {"bin", "share"});
       },
       "o pacote traz um link para fora da pasta: share/lib -> ../../../outside-program"},
      {"chain of links leading out",
       [&](const fs::path& p) {
         // q lies in share/x/y and points to ../../.., which is the tree's root, still inside. p
         // lies in share and points to x/y/q/../../.., which reads as share itself. Followed
         // through q, though, the path climbs three levels above the root. So links must be
         // resolved, not read as text, and the refusal names share/p.
         testing::make_archive(
             p, linked_tree("chain", {{"share/x/y/q", "../../.."}, {"share/p", "x/y/q/../../.."}}),
             {"bin", "share"});
       },
       "o pacote traz um link para fora da pasta: share/p -> x/y/q/../../.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path package = temp_.path() / (c.name + ".tar.gz");
    c.make(package);
    auto result = install_file(package, "0.2.8");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr(c.reason));
    // Every refusal leaves `current` on 0.2.7 and no extra folder under versions.
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.7"));
    EXPECT_THAT(entries(root_ / "versions"), ElementsAre("0.2.7"));
    EXPECT_TRUE(fs::exists(outside));
  }
  // The version text would climb out of versions. The error names the version, not the unreadable
  // archive it was paired with.
  auto bad_version = install_file(temp_.path() / "not-a-tar", "../../etc");
  ASSERT_FALSE(bad_version);
  EXPECT_THAT(bad_version.error(), HasSubstr("versão inválida"));
}

// A hard link's target is a member name: one that is absolute or has a ".." component is
// refused before tar, which would strip it and link to another member than the package says.
TEST_F(TreeInstall, HardLinksPointAtMembersInsideTheTree) {
  fs::path tree = temp_.path() / "hard";
  testing::write_file(tree / "bin" / "mesalo-impressao", "#!/bin/sh\nexit 0\n");
  fs::permissions(tree / "bin" / "mesalo-impressao", fs::perms::owner_all);
  testing::write_file(tree / "share" / "version.txt", "0.2.8");
  // The link's own name holds quotes and the words tar's listing puts before a target.
  fs::path link = tree / "share" / "copy \"a\" link to \"b\"";
  fs::create_hard_link(tree / "bin" / "mesalo-impressao", link);
  fs::path outside = temp_.path() / "outside-program";
  testing::write_file(outside, "#!/bin/sh\nexit 0\n");
  // The refusal repeats the link's name with a backslash before each quote, followed by the
  // target.
  const std::string refused =
      "o pacote traz um link para fora da pasta: share/copy \\\"a\\\" link to \\\"b\\\" -> ";
  struct Case {
    std::string target;  // what the link names in the archive
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"bin/mesalo-impressao", std::nullopt},
      {outside.string(), refused + outside.string()},
      {"../outside-program", refused + "../outside-program"},
      {"share/../../outside-program", refused + "share/../../outside-program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The first case installs 0.2.8 and moves `current`, so each case rebuilds the root from
    // 0.2.7.
    fs::remove_all(root_);
    testing::make_install_root(root_, "0.2.7");
    fs::path package = temp_.path() / "hard.tar.gz";
    // The archive stores the link as a hard link to bin/mesalo-impressao; the transform
    // rewrites only hard-link targets.
    testing::make_archive(package, tree, {"bin", "share"},
                          {"-P", "--transform=s,^bin/mesalo-impressao$," + c.target + ",RS"});

    auto result = install_file(package, "0.2.8");
    if (!c.refusal) {
      ASSERT_TRUE(result) << result.error();
      // Both names reach the same file, so the hard link was kept as a link to the program.
      EXPECT_TRUE(fs::equivalent(root_ / "current" / "share" / link.filename(),
                                 root_ / "current" / "bin" / "mesalo-impressao"));
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *c.refusal);
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.7"));
    EXPECT_THAT(entries(root_ / "versions"), ElementsAre("0.2.7"));
    EXPECT_EQ(testing::read_file(outside), "#!/bin/sh\nexit 0\n");
  }
}

TEST(PackageMembers, NamesThatLeaveTheTreeAreRefused) {
  struct Case {
    const char* name;
    bool refused;
  };
  // "a..b/..c/d.." has dots only inside components and is kept. "a/.." is refused even though it
  // ends back at the start, because any ".." component or leading slash counts.
  for (Case c : {Case{"bin/mesalo-impressao", false}, Case{"./bin/x", false}, Case{"a..b/..c/d..", false},
                 Case{"/etc/passwd", true}, Case{"..", true}, Case{"../x", true}, Case{"a/../../x", true},
                 Case{"a/..", true}}) {
    EXPECT_EQ(refused_member_name(c.name).has_value(), c.refused) << c.name;
  }
}

// The whole road in a process of its own: check, download, verify, unpack, switch, hand over
// to the new program and end with exit code 0, or roll back and keep running.
class InstallInChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path() / "mesalo-impressao";
    data_ = temp_.path() / "data";
    runtime_ = temp_.path() / "run";
    fs::create_directories(data_);
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    testing::make_install_root(root_, "0.2.7");
    // By default the server offers a signed 0.2.8 whose program starts and reports that it is up.
    offer(testing::NewProgram::ComesUp);
  }

  void offer(testing::NewProgram program, std::string_view version = "0.2.8") {
    offer_signed(program, version, version, key_);
  }

  // signed_version goes into the signature's comment as "mesalo-impressao <version>". A test can
  // therefore sign a package for another version than the manifest names, or with another key.
  // Each call rewrites p.tar.gz and serves it again.
  void offer_signed(testing::NewProgram program, std::string_view version, std::string_view signed_version,
                    const testing::MinisignKey& signer) {
    package_ = testing::make_update_package(temp_.path() / "p.tar.gz", version, program);
    server_.serve_package(package_);
    server_.serve_manifest(server_.manifest_for(
        version, signer.sign(temp_.path() / "p.tar.gz", testing::SignatureForm::Prehashed,
                             "mesalo-impressao " + std::string(signed_version))));
  }

  // A working `version` beside the running 0.2.7, named by `current`: what a launcher naming
  // versions/0.2.7 meets after an earlier update (or a launcher left from before one).
  void install_beside(std::string_view version) {
    // Builds the version in a separate root, moves only its folder beside 0.2.7 and repoints
    // `current` at it with a relative link.
    fs::path other = temp_.path() / "other";
    testing::make_install_root(other, version);
    fs::rename(other / "versions" / std::string(version), root_ / "versions" / std::string(version));
    fs::remove_all(other);
    fs::remove(root_ / "current");
    fs::create_symlink(fs::path("versions") / std::string(version), root_ / "current");
  }

  testing::ProgramRun run_child(std::optional<int> patience_ms = std::nullopt) {
    // The child program is expected beside this test binary.
    fs::path child = fs::read_symlink("/proc/self/exe").parent_path() / "update_install_child";
    // The arguments after the child's path are positional: manifest URL, CA file, public key,
    // install root and data folder, with an optional patience in milliseconds last. The lock path
    // is put inside runtime_ so the child and the program it starts use the same one.
    std::vector<std::string> args{
        "env",
        "XDG_RUNTIME_DIR=" + runtime_.string(),
        "MESALO_TEST_INSTANCE_LOCK=" + (runtime_ / "com.mesalo.desktop" / "instance.lock").string(),
        child.string(),
        server_.manifest_url(),
        server_.ca_file().string(),
        key_.public_key_setting(),
        root_.string(),
        data_.string()};
    if (patience_ms) args.push_back(std::to_string(*patience_ms));
    // The whole child run, including the hand-over, must finish within 90 seconds.
    return testing::run_program(args, std::chrono::seconds(90));
  }

  testing::TempDir temp_;
  fs::path root_;
  fs::path data_;
  fs::path runtime_;
  std::string package_;
  testing::MinisignKey key_;
  testing::UpdateServer server_;
};

TEST_F(InstallInChildProcess, HandsOverToTheNewProgramThenTidiesAndExitsZero) {
  // An older version folder and a stale download folder are placed here so the check after the
  // hand-over shows that both were removed.
  fs::create_directories(root_ / "versions" / "0.2.6" / "bin");
  fs::create_directories(data_ / "atualizacoes" / "download-Old123");
  testing::ProgramRun run = run_child();

  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("[updater] Instalando a versão 0.2.8"));
  // The attempt marker written before the switch still names 0.2.8 after the old program has
  // ended.
  EXPECT_EQ(testing::read_file(data_ / "atualizacao-tentada.txt"), "0.2.8");
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.8"));
  // The new program found the single-instance lock free, reported that it is up, and the old
  // one ended; versions older than the previous one and the package's folder are gone.
  EXPECT_EQ(testing::read_file(root_ / "versions" / "0.2.8" / "started"), "started 0.2.8\n");
  EXPECT_FALSE(fs::exists(root_ / "versions" / "0.2.7" / "started"));
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
  EXPECT_EQ(testing::read_file(root_ / "versions" / "0.2.7" / "share" / "version.txt"), "0.2.7");
  EXPECT_TRUE(fs::is_empty(data_ / "atualizacoes"));
}

// After the hand-over only the versions ranked below the running 0.2.7 go; the new version and
// the one `current` named before stay, whether that one is newer or older than what runs.
TEST_F(InstallInChildProcess, TheCleanUpKeepsTheRunningTheNewAndThePreviousVersion) {
  struct Case {
    const char* name;
    const char* current;  // what `current` names before the install
    std::vector<std::string> others;
    std::vector<std::string> versions_after;
  };
  // Worked case three: 0.2.7 runs and `current` names 0.2.5 before the install. 0.2.5 stays as the
  // previous version, 0.2.7 and 0.2.8 stay, and 0.2.4 and 0.2.6 rank below 0.2.7 and go. In case
  // two, 0.2.9 ranks above 0.2.7 and stays because `current` named it.
  const Case cases[] = {
      {"current names the running version", "0.2.7", {"0.2.6", "0.1.0"}, {"0.2.7", "0.2.8"}},
      {"current names a newer version than the offered one", "0.2.9", {"0.2.6"}, {"0.2.7", "0.2.8", "0.2.9"}},
      {"current names an older version", "0.2.5", {"0.2.4", "0.2.6"}, {"0.2.5", "0.2.7", "0.2.8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    testing::make_install_root(root_, "0.2.7");
    // Only when `current` should name another version is it moved away from the running 0.2.7.
    if (std::string_view(c.current) != "0.2.7") install_beside(c.current);
    for (const std::string& other : c.others) fs::create_directories(root_ / "versions" / other / "bin");
    testing::ProgramRun run = run_child();

    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.8"));
    EXPECT_EQ(testing::read_file(root_ / "current" / "started"), "started 0.2.8\n");
    EXPECT_THAT(entries(root_ / "versions"), ::testing::UnorderedElementsAreArray(c.versions_after));
    // The version `current` named before keeps its contents, not only its folder name.
    EXPECT_EQ(testing::read_file(root_ / "versions" / c.current / "share" / "version.txt"), c.current);
  }
}

TEST_F(InstallInChildProcess, ARefusedSignatureUnpacksNothing) {
  // A key the child was never given, so its signature does not match the configured public key.
  testing::MinisignKey other;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* reason;
  };
  const Case cases[] = {
      {"another key", [&] { offer_signed(testing::NewProgram::ComesUp, "0.2.8", "0.2.8", other); },
       "Falha ao instalar a atualização: a assinatura é de outra chave"},
      // A manifest that names 0.2.8 for a package validly signed as 0.2.6: a roll-back.
      {"another version", [&] { offer_signed(testing::NewProgram::ComesUp, "0.2.8", "0.2.6", key_); },
       "Falha ao instalar a atualização: a assinatura é de outra versão"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    testing::ProgramRun run = run_child();

    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr(c.reason));
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.7"));
    EXPECT_THAT(entries(root_ / "versions"), ElementsAre("0.2.7"));
    // The attempt marker is written even though the signature check refused the package.
    EXPECT_EQ(testing::read_file(data_ / "atualizacao-tentada.txt"), "0.2.8");
  }
}

TEST_F(InstallInChildProcess, ANewVersionThatDoesNotComeUpIsRolledBack) {
  struct Case {
    testing::NewProgram program;
    std::optional<int> patience_ms;
    const char* reason;
  };
  // Two ways to fail: the new program exits with 1 at once, or it never reports and the 1500 ms
  // patience runs out, which the message shows as "1.5 s".
  for (Case c : {Case{testing::NewProgram::ExitsAtOnce, std::nullopt, "saiu com 1"},
                 Case{testing::NewProgram::NeverReports, 1500, "não avisou que iniciou em 1.5 s"}}) {
    SCOPED_TRACE(c.reason);
    // Clears the roll-back marker left by the previous case, so each case's check sees only its
    // own.
    fs::remove(data_ / "atualizacao-revertida.txt");
    offer(c.program);
    auto started = std::chrono::steady_clock::now();
    testing::ProgramRun run = run_child(c.patience_ms);

    // The old program returned from the install and went on; it holds the lock and the
    // socket again and reports 0.2.8 as not installed.
    EXPECT_EQ(run.exit_code, 1) << run.output;
    // The run ends well under 30 seconds, so the wait is bounded by the patience given, not by the
    // 90-second limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_THAT(run.output,
                HasSubstr(std::string("Falha ao instalar a atualização: a versão 0.2.8 não iniciou (") +
                          c.reason + "); a versão 0.2.7 continua"));
    EXPECT_THAT(run.output, HasSubstr("[updater] A versão 0.2.8 não foi instalada; ainda na 0.2.7."));
    EXPECT_THAT(run.output, HasSubstr("trava: retomada"));
    EXPECT_THAT(run.output, HasSubstr("soquete: ouvindo"));
    // After the roll-back, the child reports 0.2.8 as the failed version.
    EXPECT_THAT(run.output, HasSubstr("falhou: 0.2.8"));
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.7"));
    EXPECT_THAT(entries(root_ / "versions"), ElementsAre("0.2.7"));
    // A roll-back swaps the markers: the roll-back marker names 0.2.8 and the attempt marker is
    // removed.
    EXPECT_EQ(testing::read_file(data_ / "atualizacao-revertida.txt"), "0.2.8");
    EXPECT_FALSE(fs::exists(data_ / "atualizacao-tentada.txt"));
  }
}

// The program runs as 0.2.7 (a launcher naming versions/0.2.7) while `current` names a good
// 0.2.8, and 0.2.8 is offered again with a program that cannot start.
TEST_F(InstallInChildProcess, TheVersionCurrentNamesIsLeftAloneWhenALauncherStartedAnOlderOne) {
  // `current` names a working 0.2.8 while the running version is 0.2.7.
  install_beside("0.2.8");
  std::string installed_program =
      testing::read_file(root_ / "versions" / "0.2.8" / "bin" / "mesalo-impressao");
  // The offered program exits at once, so replacing the installed 0.2.8 with it would show in the
  // program read back at the end.
  offer(testing::NewProgram::ExitsAtOnce);
  testing::ProgramRun run = run_child();

  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Falha ao instalar a atualização: a versão 0.2.8 já está instalada; "
                                    "feche e abra o programa para usá-la"));
  EXPECT_THAT(run.output, HasSubstr("trava: retomada"));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.8"));
  EXPECT_EQ(testing::read_file(root_ / "current" / "bin" / "mesalo-impressao"), installed_program);
  EXPECT_EQ(testing::read_file(root_ / "current" / "share" / "version.txt"), "0.2.8");
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
  EXPECT_THAT(entries(root_), UnorderedElementsAre("current", "versions"));
}

// Offered the version `current` already names, neither the window's install nor the automatic
// loop asks for the package: the refusal needs only the version and the link, so a loop that
// meets it every 15 minutes downloads nothing.
TEST_F(InstallInChildProcess, TheVersionCurrentNamesIsRefusedBeforeAnyDownload) {
  install_beside("0.2.8");
  testing::ScopedAppDataDir data_dir;
  testing::ScopedLogFile log;
  reset_update_state_for_tests();
  print_bridge::reset_signals_for_tests();  // nothing printed since 1970: quiet
  UpdateServiceConfig config =
      server_.service_config(key_.public_key_setting(), data_dir.path() / "atualizacoes");
  // Each call opens a new service whose installer treats 0.2.7 as the running version.
  UpdateClientSource source = [&] {
    return open_update_service(
        config, std::make_shared<TreeInstaller>(root_, TreeInstallerOptions{.running_version = "0.2.7"}));
  };
  testing::RecordingAppHandle app;
  LinuxInstallBlockingPolicy policy;
  // A fixed time, so each pass runs against the same clock value.
  testing::ManualClock clock = testing::ManualClock::at_unix_seconds(1'800'000'000);
  const std::string refusal = "a versão 0.2.8 já está instalada; feche e abra o programa para usá-la";

  auto installed = install_update(app, source, policy);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Falha ao instalar a atualização: " + refusal);
  AutoUpdateServices services{.app = app, .open_client = source, .policy = policy, .clock = clock};
  // Both automatic passes refuse the same way, without entering the package download.
  EXPECT_EQ(run_auto_update_pass(services), AutoUpdatePass::NotInstallable);
  EXPECT_EQ(run_auto_update_pass(services), AutoUpdatePass::NotInstallable);

  std::vector<std::string> requests = server_.requested_paths();
  // Three requests: one from install_update and one from each pass, all for the manifest and none
  // for the package.
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_THAT(requests, Each("/mesalo-desktop/latest.json"));
  const std::string logged = "[updater] Atualização automática não instalada: " + refusal;
  // Only the two automatic passes log the refusal; install_update returns it as its error instead.
  EXPECT_THAT(log.messages(), ElementsAre(logged, logged));
  EXPECT_FALSE(fs::exists(data_dir.path() / "atualizacao-tentada.txt"));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.8"));
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
  // Resets the shared update state again, so later tests do not inherit what this one recorded.
  reset_update_state_for_tests();
}

// A folder of the offered version that `current` does not name (what an earlier install left)
// is replaced; the roll-back points `current` back at what it named before, which need not be
// the running version, and removes only what this install unpacked.
TEST_F(InstallInChildProcess, ARollBackAfterReplacingALeftoverRestoresWhatCurrentNamed) {
  struct Case {
    const char* name;
    const char* current;  // a working version `current` names besides the running 0.2.7
    const char* offered;
    std::vector<std::string> versions_after;
  };
  // In case two, `current` names 0.2.8 and a leftover versions/0.2.9 is replaced by the failing
  // 0.2.9. The roll-back relinks `current` to 0.2.8 and removes 0.2.9, while 0.2.7 and 0.2.8 stay.
  const Case cases[] = {
      {"current names the running version", "0.2.7", "0.2.8", {"0.2.7"}},
      {"current names a newer version", "0.2.8", "0.2.9", {"0.2.7", "0.2.8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    testing::make_install_root(root_, "0.2.7");
    if (std::string_view(c.current) != "0.2.7") install_beside(c.current);
    // A half-written folder of the offered version that `current` does not name, which the install
    // replaces.
    testing::write_file(root_ / "versions" / c.offered / "half-written", "x");
    offer(testing::NewProgram::ExitsAtOnce, c.offered);
    testing::ProgramRun run = run_child();

    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr(std::string("[updater] A versão ") + c.offered +
                                      " não iniciou (saiu com 1); voltei para a " + c.current + "."));
    EXPECT_THAT(run.output, HasSubstr(std::string("Falha ao instalar a atualização: a versão ") + c.offered +
                                      " não iniciou (saiu com 1); a versão 0.2.7 continua"));
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions") / c.current);
    EXPECT_EQ(testing::read_file(root_ / "current" / "share" / "version.txt"), c.current);
    EXPECT_THAT(entries(root_ / "versions"), ::testing::UnorderedElementsAreArray(c.versions_after));
    EXPECT_THAT(entries(root_), UnorderedElementsAre("current", "versions"));
  }
}

}  // namespace
}  // namespace mesalo::update
