#include "update/installer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_contents.hpp"
#include "support/minisign_key.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/update_package.hpp"
#include "support/update_server.hpp"

namespace mesalo::update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class TreeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path() / "mesalo-impressao";
    testing::make_install_root(root_, "0.2.7");
  }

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
  EXPECT_EQ(*program, root_ / "current" / "bin" / "mesalo-impressao");
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.8"));
  EXPECT_EQ(testing::read_file(root_ / "current" / "share" / "version.txt"), "0.2.8");
  EXPECT_EQ(testing::read_file(root_ / "versions" / "0.2.7" / "share" / "version.txt"), "0.2.7");
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
  EXPECT_THAT(entries(root_), UnorderedElementsAre("current", "versions"));
}

TEST_F(TreeInstall, ALeftoverFolderOfTheSameVersionIsReplaced) {
  testing::write_file(root_ / "versions" / "0.2.8" / "half-written", "x");
  testing::make_update_package(temp_.path() / "p.tar.gz", "0.2.8");
  ASSERT_TRUE(install_file(temp_.path() / "p.tar.gz", "0.2.8"));
  EXPECT_FALSE(fs::exists(root_ / "versions" / "0.2.8" / "half-written"));
  EXPECT_THAT(entries(root_ / "versions"), UnorderedElementsAre("0.2.7", "0.2.8"));
}

TEST_F(TreeInstall, ABrokenPackageLeavesTheInstallAsItWas) {
  testing::write_file(temp_.path() / "not-a-tar", "this is not an archive");
  testing::TempDir empty_tree;
  testing::write_file(empty_tree.path() / "readme.txt", "no program here");
  ASSERT_EQ(testing::run_program({"tar", "-czf", (temp_.path() / "no-program.tar.gz").string(), "-C",
                                  empty_tree.path().string(), "readme.txt"})
                .exit_code,
            0);
  struct Case {
    const char* file;
    const char* version;
    const char* reason;
  };
  for (Case c : {Case{"not-a-tar", "0.2.8", "não foi possível desempacotar"},
                 Case{"no-program.tar.gz", "0.2.8", "não traz o programa bin/mesalo-impressao"},
                 Case{"no-program.tar.gz", "../../etc", "versão inválida"}}) {
    SCOPED_TRACE(c.file);
    auto result = install_file(temp_.path() / c.file, c.version);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr(c.reason));
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.7"));
    EXPECT_THAT(entries(root_ / "versions"), ElementsAre("0.2.7"));
  }
}

// The whole road in a process of its own: check, download, verify, unpack, switch, start the
// new program and end with exit code 0.
class InstallInChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path() / "mesalo-impressao";
    data_ = temp_.path() / "data";
    fs::create_directories(data_);
    testing::make_install_root(root_, "0.2.7");
    package_ = testing::make_update_package(temp_.path() / "p.tar.gz", "0.2.8");
    server_.serve_package(package_);
  }

  testing::ProgramRun run_child() {
    fs::path child = fs::read_symlink("/proc/self/exe").parent_path() / "update_install_child";
    return testing::run_program({child.string(), server_.manifest_url(), server_.ca_file().string(),
                                 key_.public_key_setting(), root_.string(), data_.string()},
                                std::chrono::seconds(60));
  }

  testing::TempDir temp_;
  fs::path root_;
  fs::path data_;
  std::string package_;
  testing::MinisignKey key_;
  testing::UpdateServer server_;
};

TEST_F(InstallInChildProcess, InstallsSwitchesStartsTheNewProgramAndExitsZero) {
  server_.serve_manifest(
      server_.manifest_for("0.2.8", key_.sign(temp_.path() / "p.tar.gz", testing::SignatureForm::Prehashed)));
  testing::ProgramRun run = run_child();

  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("[updater] Instalando a versão 0.2.8"));
  EXPECT_EQ(testing::read_file(data_ / "atualizacao-tentada.txt"), "0.2.8");
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.8"));
  EXPECT_EQ(testing::read_file(root_ / "versions" / "0.2.7" / "share" / "version.txt"), "0.2.7");
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(root_ / "versions" / "0.2.8" / "started"); }));
  EXPECT_EQ(testing::read_file(root_ / "versions" / "0.2.8" / "started"), "started 0.2.8\n");
  EXPECT_FALSE(fs::exists(root_ / "versions" / "0.2.7" / "started"));
}

TEST_F(InstallInChildProcess, ARefusedSignatureUnpacksNothing) {
  testing::MinisignKey other;
  server_.serve_manifest(server_.manifest_for(
      "0.2.8", other.sign(temp_.path() / "p.tar.gz", testing::SignatureForm::Prehashed)));
  testing::ProgramRun run = run_child();

  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Falha ao instalar a atualização: a assinatura é de outra chave"));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/0.2.7"));
  EXPECT_THAT(entries(root_ / "versions"), ElementsAre("0.2.7"));
}

}  // namespace
}  // namespace mesalo::update
