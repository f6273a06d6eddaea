/*
 * Replaces a file by writing a hidden, uniquely named temporary beside it, flushing it, renaming
 * it over the target and then syncing the folder. The temporary's name joins the target's name,
 * the process id and a process-wide atomic counter, so callers in this process and in other
 * processes pick different names. O_EXCL still refuses a leftover file that has the same name.
 */
#include "state/file_replace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace mesalo::state {

namespace {

std::string error_text(int error) {
  return std::system_category().message(error);
}

std::filesystem::path temporary_sibling(const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
  return file.parent_path() /
         fmt::format(".{}.tmp-{}-{}", file.filename().string(), ::getpid(), counter.fetch_add(1));
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself durable. Best effort: the file's content is already on disk.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& file,
                                                       std::string_view content, mode_t mode) {
  std::filesystem::path temporary;
  int fd = -1;
  // Only EEXIST leads to another try with the next counter value. Any other open error ends the
  // call at once, and after 100 collisions it fails with EEXIST's text.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporary_sibling(file);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(error_text(errno));
  }
  if (fd < 0) return std::unexpected(error_text(EEXIST));

  int error = 0;
  if (!write_all(fd, content) || ::fsync(fd) != 0) error = errno;
  // The first error is the one reported: a close failure counts only when the write and the fsync
  // both succeeded.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(error_text(error));
  }
  sync_folder(file.parent_path());
  return {};
}

}  // namespace mesalo::state
