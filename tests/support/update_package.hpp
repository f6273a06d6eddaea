#pragma once
// Update packages and install roots for the update tests.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mesalo::testing {

// What the program of a test package does when started.
enum class NewProgram {
  // Writes "started <version>" to "started" beside "bin"; when MESALO_TEST_INSTANCE_LOCK names a
  // lock file, takes that lock for a moment (and ends with 3 when it is held); then reports
  // that it is up on the descriptor MESALO_UPDATE_READY_FD names, and ends.
  ComesUp,
  // Ends with exit code 1 at once.
  ExitsAtOnce,
  // Sleeps for a minute without reporting anything.
  NeverReports,
};

// A gzip tar archive of an install tree for `version`: "bin/mesalo-impressao" (a script that
// behaves as `program` says) and "share/version.txt". Written to `file`; answers its bytes.
std::string make_update_package(const std::filesystem::path& file, std::string_view version,
                                NewProgram program = NewProgram::ComesUp);

// A gzip tar archive of `tree` made with tar and `extra` arguments before the member list
// `members` (relative to `tree`, or absolute with -P). Answers its bytes.
std::string make_archive(const std::filesystem::path& file, const std::filesystem::path& tree,
                         const std::vector<std::string>& members, const std::vector<std::string>& extra = {});

// An install root running `version`: versions/<version>/bin/mesalo-impressao and `current`
// pointing at versions/<version>.
void make_install_root(const std::filesystem::path& root, std::string_view version);

}  // namespace mesalo::testing
