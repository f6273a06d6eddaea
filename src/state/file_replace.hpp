#pragma once
// Replacing a small file so that a crash never leaves it empty or half written.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mesalo::state {

// Writes `content` to a new temporary file in the same folder (created with `mode`, limited by
// the umask), flushes it to disk, then renames it over `file`. Readers see either the old
// content or the new one. On failure the temporary file is removed, `file` is untouched and
// the error is the file layer's text.
std::expected<void, std::string> replace_file_contents(const std::filesystem::path& file,
                                                       std::string_view content, mode_t mode);

}  // namespace mesalo::state
