#pragma once
// Whole-file reads and writes for test fixtures.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::testing {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The file's bytes, or nothing when there is no such file.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);
// Creates missing parent folders, then replaces the file's content with `content`.
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace mesalo::testing
