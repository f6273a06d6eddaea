/*
 * Whole-file helpers in binary mode, so bytes pass through without newline translation.
 */
#include "support/file_contents.hpp"

#include <fstream>
#include <iterator>

namespace mesalo::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // trunc drops any earlier content that is longer than the new content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::optional<std::string> read_file_if_present(const std::filesystem::path& path) {
  // A path that exists but cannot be read still returns a value, the empty string.
  if (!std::filesystem::exists(path)) return std::nullopt;
  return read_file(path);
}

}  // namespace mesalo::testing
