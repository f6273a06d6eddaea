#include "update/installer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "state/log.hpp"
#include "update/package_tree.hpp"
#include "update/state.hpp"
#include "update/version.hpp"

namespace mesalo::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnpackPrefix = ".desempacotando-";
constexpr std::string_view kLinkPrefix = ".current-";

// A version text safe as one folder name: semantic versions use only [0-9A-Za-z.+-].
bool usable_folder_name(std::string_view version) {
  return parse_semver(version).has_value();
}

// Makes what `path` holds durable: fsync on a folder persists its entries, syncfs on a tree
// persists every file written to its file system.
std::expected<void, std::string> sync_path(const fs::path& path, bool whole_file_system) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(fmt::format("não foi possível abrir {}: {}", path.string(), std::strerror(errno)));
  int synced = whole_file_system ? syncfs(fd) : fsync(fd);
  int error = errno;
  close(fd);
  if (synced != 0)
    return std::unexpected(
        fmt::format("não foi possível gravar {} no disco: {}", path.string(), std::strerror(error)));
  return {};
}

// Removes a folder tree when it goes out of scope, unless released.
class FolderCleanup {
 public:
  explicit FolderCleanup(fs::path folder) : folder_(std::move(folder)) {}
  ~FolderCleanup() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  FolderCleanup(const FolderCleanup&) = delete;
  FolderCleanup& operator=(const FolderCleanup&) = delete;
  void release() { folder_.clear(); }

 private:
  fs::path folder_;
};

// Unpacks into a fresh folder under versions/ and checks the tree; answers that folder, synced.
std::expected<fs::path, std::string> unpack_checked(const fs::path& versions, int package_fd) {
  if (auto members = check_package_members(package_fd); !members) return std::unexpected(members.error());
  std::string pattern = (versions / fmt::format("{}XXXXXX", kUnpackPrefix)).string();
  if (!mkdtemp(pattern.data()))
    return std::unexpected(fmt::format("não foi possível criar a pasta: {}", std::strerror(errno)));
  fs::path staging = pattern;
  FolderCleanup cleanup(staging);
  if (auto unpacked = unpack_package(package_fd, staging); !unpacked)
    return std::unexpected(unpacked.error());
  if (auto tree = check_unpacked_tree(staging); !tree) return std::unexpected(tree.error());
  if (auto synced = sync_path(staging, true); !synced) return std::unexpected(synced.error());
  cleanup.release();
  return staging;
}

}  // namespace

std::expected<fs::path, std::string> install_root_of(const fs::path& program) {
  fs::path bin = program.parent_path();
  fs::path version = bin.parent_path();
  fs::path root = version.parent_path().parent_path();
  std::error_code error;
  if (bin.filename() != "bin" || version.parent_path().filename() != "versions" ||
      !fs::is_symlink(root / "current", error)) {
    return std::unexpected(
        fmt::format("o programa não está numa pasta de instalação ({})", program.string()));
  }
  return root;
}

std::expected<fs::path, std::string> running_install_root() {
  std::error_code error;
  fs::path exe = fs::canonical("/proc/self/exe", error);
  if (error) return std::unexpected(fmt::format("programa em execução desconhecido: {}", error.message()));
  return install_root_of(exe);
}

void remove_entries_starting_with(const fs::path& folder, std::string_view prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

void remove_unpack_leftovers(const fs::path& root) {
  remove_entries_starting_with(root / "versions", kUnpackPrefix);
  remove_entries_starting_with(root, kLinkPrefix);
}

namespace {

// Points <root>/current at `target` (as the link holds it, e.g. "versions/0.2.7") in one
// rename, and syncs the root's folder.
std::expected<void, std::string> switch_current(const fs::path& root, const fs::path& target) {
  std::error_code error;
  fs::path new_link = root / fmt::format("{}{}", kLinkPrefix, getpid());
  fs::remove(new_link, error);
  fs::create_symlink(target, new_link, error);
  if (error) return std::unexpected(fmt::format("não foi possível criar o link: {}", error.message()));
  fs::rename(new_link, root / "current", error);
  if (error) {
    std::error_code ignored;
    fs::remove(new_link, ignored);
    return std::unexpected(fmt::format("não foi possível trocar a versão: {}", error.message()));
  }
  return sync_path(root, false);
}

// The folder name a link target of `current` ends in ("versions/0.2.7/" names 0.2.7).
std::string version_folder_name(const fs::path& link_target) {
  fs::path normal = link_target.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  return normal.filename().string();
}

// After an install: removes the version folders ranked below `running`, the version this
// program is, except `installed` and the folder `current` named before (`previous`, as the link
// held it). `current` may have named a newer version than the running one (a launcher that names
// a version folder) or an older one; either stays, so `current` can always be pointed back.
void remove_versions_before(const fs::path& root, std::string_view running, std::string_view installed,
                            const fs::path& previous) {
  auto kept = parse_semver(running);
  if (!kept) return;
  fs::path previous_folder = root / previous;  // an absolute target stays as it is
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "versions", error)) {
    std::string name = entry.path().filename().string();
    auto version = parse_semver(name);
    if (!version || compare_precedence(*version, *kept) >= 0 || name == installed) continue;
    std::error_code same_error;
    if (fs::equivalent(entry.path(), previous_folder, same_error)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::expected<void, std::string> check_installable(const fs::path& root, std::string_view version) {
  if (!usable_folder_name(version)) return std::unexpected(fmt::format("versão inválida: {}", version));
  // Replacing `current`'s folder would leave it dangling between the renames, and a roll-back
  // would then remove the only working version.
  std::error_code error;
  if (fs::equivalent(root / "current", root / "versions" / std::string(version), error))
    return std::unexpected(
        fmt::format("a versão {} já está instalada; feche e abra o programa para usá-la", version));
  return {};
}

std::expected<fs::path, std::string> unpack_and_switch(const fs::path& root, int package_fd,
                                                       std::string_view version) {
  // Asked again here, right before anything changes: the download took a while.
  if (auto installable = check_installable(root, version); !installable)
    return std::unexpected(installable.error());
  std::error_code error;
  fs::path versions = root / "versions";
  fs::path target = versions / std::string(version);
  fs::create_directories(versions, error);
  if (error)
    return std::unexpected(fmt::format("não foi possível criar {}: {}", versions.string(), error.message()));
  remove_unpack_leftovers(root);

  auto staging = unpack_checked(versions, package_fd);
  if (!staging) return std::unexpected(staging.error());
  FolderCleanup cleanup_staging(*staging);

  if (fs::exists(fs::symlink_status(target))) {
    // What an earlier, interrupted or rolled-back install left; never `current`'s folder,
    // which was refused above.
    fs::path old = staging->string() + ".antigo";
    fs::rename(target, old, error);
    FolderCleanup cleanup_old(old);
    if (error)
      return std::unexpected(
          fmt::format("não foi possível substituir {}: {}", target.string(), error.message()));
  }
  fs::rename(*staging, target, error);
  if (error)
    return std::unexpected(
        fmt::format("não foi possível instalar em {}: {}", target.string(), error.message()));
  cleanup_staging.release();
  FolderCleanup cleanup_target(target);
  if (auto synced = sync_path(versions, false); !synced) return std::unexpected(synced.error());

  if (auto switched = switch_current(root, fs::path("versions") / std::string(version)); !switched)
    return std::unexpected(switched.error());
  cleanup_target.release();
  return root / "current" / kProgramInTree;
}

std::expected<void, std::string> TreeInstaller::install(int package_fd, std::string_view version) {
  std::error_code error;
  fs::path previous = fs::read_symlink(root_ / "current", error);
  if (error)
    return std::unexpected(
        fmt::format("não foi possível ler {}: {}", (root_ / "current").string(), error.message()));
  auto program = unpack_and_switch(root_, package_fd, version);
  if (!program) return std::unexpected(program.error());
  if (options_.claim.give_up) options_.claim.give_up();
  auto up = start_and_await(*program, options_.start_patience);
  if (!up) return roll_back(previous, version, up.error());
  remove_versions_before(root_, options_.running_version, version, previous);
  return {};
}

std::expected<void, std::string> TreeInstaller::roll_back(const fs::path& previous, std::string_view version,
                                                          const std::string& reason) {
  const std::string& running = options_.running_version;
  // The running program may be older than what `current` named (a launcher that names a
  // version folder): `current` goes back to that, whatever runs.
  std::string restored = version_folder_name(previous);
  auto back = switch_current(root_, previous);
  if (options_.claim.take_back) {
    if (auto taken = options_.claim.take_back(); !taken)
      state::log_error(fmt::format("[instância] não consegui retomar a instância única: {}", taken.error()));
  }
  if (!back) {
    return std::unexpected(fmt::format("a versão {} não iniciou ({}) e não foi possível voltar para a {}: {}",
                                       version, reason, restored, back.error()));
  }
  std::error_code ignored;
  fs::remove_all(root_ / "versions" / std::string(version), ignored);
  remember_rolled_back_version(version);
  state::log_error(
      fmt::format("[updater] A versão {} não iniciou ({}); voltei para a {}.", version, reason, restored));
  remove_update_marker();
  report_not_installed(std::string(version), running);
  return std::unexpected(
      fmt::format("a versão {} não iniciou ({}); a versão {} continua", version, reason, running));
}

void TreeInstaller::finish() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace mesalo::update
