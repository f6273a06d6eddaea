/*
 * Writes fake install trees and packs them with the tar tool for the update tests.
 */
#include "support/update_package.hpp"

#include <stdexcept>

#include "support/file_contents.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::testing {

namespace fs = std::filesystem;

namespace {

// Only ComesUp falls through to the long script; the other two return fixed short scripts. That
// script writes its marker one level above bin, at the tree root, exits with 3 when flock -n
// cannot take the lock at once, and uses eval so the redirection can name the descriptor number
// held in the variable.
std::string program_script(std::string_view version, NewProgram program) {
  switch (program) {
    case NewProgram::ExitsAtOnce:
      return "#!/bin/sh\nexit 1\n";
    case NewProgram::NeverReports:
      return "#!/bin/sh\nexec sleep 60\n";
    case NewProgram::ComesUp:
      break;
  }
  return "#!/bin/sh\n"
         "here=$(dirname \"$0\")\n"
         "echo \"started " +
         std::string(version) +
         "\" > \"$here/../started\"\n"
         "if [ -n \"$MESALO_TEST_INSTANCE_LOCK\" ]; then\n"
         "  flock -n \"$MESALO_TEST_INSTANCE_LOCK\" true || exit 3\n"
         "fi\n"
         "if [ -n \"$MESALO_UPDATE_READY_FD\" ]; then\n"
         "  eval \"printf 1 >&$MESALO_UPDATE_READY_FD\"\n"
         "fi\n";
}

void write_tree(const fs::path& tree, std::string_view version, NewProgram program = NewProgram::ComesUp) {
  fs::path program_file = tree / "bin" / "mesalo-impressao";
  write_file(program_file, program_script(version, program));
  // Owner read, write and execute plus group read and execute, so the script can be started.
  fs::permissions(program_file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  write_file(tree / "share" / "version.txt", version);
}

}  // namespace

std::string make_archive(const fs::path& file, const fs::path& tree, const std::vector<std::string>& members,
                         const std::vector<std::string>& extra) {
  // tar takes its options before the member list, so extra goes first; a failure throws with tar's
  // output.
  std::vector<std::string> args{"tar", "-czf", file.string(), "-C", tree.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), members.begin(), members.end());
  ProgramRun run = run_program(args);
  if (run.exit_code != 0) throw std::runtime_error("tar failed: " + run.output);
  return read_file(file);
}

std::string make_update_package(const fs::path& file, std::string_view version, NewProgram program) {
  TempDir work;
  write_tree(work.path(), version, program);
  return make_archive(file, work.path(), {"bin", "share"});
}

void make_install_root(const fs::path& root, std::string_view version) {
  write_tree(root / "versions" / std::string(version), version);
  // The link target is relative and resolved against root, so current points at
  // root/versions/<version>.
  fs::create_symlink(fs::path("versions") / std::string(version), root / "current");
}

}  // namespace mesalo::testing
