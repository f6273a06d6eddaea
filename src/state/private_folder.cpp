/*
 * Creates a folder path from the top down with mode 0700, recursing to the nearest existing
 * ancestor and then making each missing level in turn.
 */
#include "state/private_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace mesalo::state {

namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string error_text(int error) {
  return std::system_category().message(error);
}

}  // namespace

std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path target = folder.lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // "a/b/" names "a/b"
  if (target.empty() || is_folder(target)) return {};
  // Recursion stops at a root such as "/", whose parent is itself, and at the first component of a
  // relative path.
  if (target.has_parent_path() && target.parent_path() != target) {
    if (auto made = create_private_folders(target.parent_path()); !made) return made;
  }
  // Folders that already exist keep their mode; only levels made here get 0700, further narrowed
  // by the umask.
  if (::mkdir(target.c_str(), 0700) == 0) return {};
  int error = errno;
  // Another thread or process may have created it meanwhile.
  if (error == EEXIST && is_folder(target)) return {};
  return std::unexpected(error_text(error));
}

}  // namespace mesalo::state
