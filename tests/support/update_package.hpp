#pragma once
// Update packages and install roots for the update tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace mesalo::testing {

// A gzip tar archive of an install tree for `version`: "bin/mesalo-impressao" (a script that,
// when started, writes the words "started" and its version to "started" beside "bin") and
// "share/version.txt". Written to `file`; answers its bytes.
std::string make_update_package(const std::filesystem::path& file, std::string_view version);

// An install root running `version`: versions/<version>/bin/mesalo-impressao and `current`
// pointing at versions/<version>.
void make_install_root(const std::filesystem::path& root, std::string_view version);

}  // namespace mesalo::testing
