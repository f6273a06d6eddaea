#include "support/update_package.hpp"

#include <stdexcept>

#include "support/file_contents.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::testing {

namespace fs = std::filesystem;

namespace {

void write_tree(const fs::path& tree, std::string_view version) {
  fs::path program = tree / "bin" / "mesalo-impressao";
  write_file(program, "#!/bin/sh\nhere=$(dirname \"$0\")\necho \"started " + std::string(version) +
                          "\" > \"$here/../started\"\n");
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  write_file(tree / "share" / "version.txt", version);
}

}  // namespace

std::string make_update_package(const fs::path& file, std::string_view version) {
  TempDir work;
  write_tree(work.path(), version);
  ProgramRun run = run_program({"tar", "-czf", file.string(), "-C", work.path().string(), "bin", "share"});
  if (run.exit_code != 0) throw std::runtime_error("tar failed: " + run.output);
  return read_file(file);
}

void make_install_root(const fs::path& root, std::string_view version) {
  write_tree(root / "versions" / std::string(version), version);
  fs::create_symlink(fs::path("versions") / std::string(version), root / "current");
}

}  // namespace mesalo::testing
