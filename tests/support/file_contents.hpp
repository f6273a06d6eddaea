#pragma once
// Whole-file reads and writes for test fixtures.
#include <filesystem>
#include <string>
#include <string_view>

namespace mesalo::testing {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Creates missing parent folders, then replaces the file's content with `content`.
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace mesalo::testing
