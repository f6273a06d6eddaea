#include "update/package_tree.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "update/child_run.hpp"
#include "update/installer.hpp"

namespace mesalo::update {

namespace fs = std::filesystem;

namespace {

// A member listing or tar's complaints beyond this are not a package of ours.
constexpr std::size_t kMaxListingBytes = 8 * 1024 * 1024;

std::expected<ChildResult, std::string> run_tar(std::vector<std::string> argv, int package_fd) {
  if (lseek(package_fd, 0, SEEK_SET) < 0)
    return std::unexpected(fmt::format("pacote ilegível: {}", std::strerror(errno)));
  return run_child(argv, package_fd, kMaxListingBytes);
}

std::string first_line(std::string_view text) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty()) return std::string(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

std::string tar_failure(const ChildResult& run) {
  std::string complaint = first_line(run.err);
  if (complaint.empty()) return fmt::format("tar saiu com {}", run.exit_code);
  return fmt::format("tar saiu com {}: {}", run.exit_code, complaint);
}

bool is_inside(const fs::path& path, const fs::path& root) {
  fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

std::expected<void, std::string> check_link(const fs::path& link, const fs::path& root) {
  std::error_code error;
  fs::path target = fs::read_symlink(link, error);
  fs::path name = link.lexically_relative(root);
  if (error) return std::unexpected(fmt::format("link ilegível no pacote: {}", name.string()));
  if (target.is_absolute())
    return std::unexpected(
        fmt::format("o pacote traz um link com caminho absoluto: {} -> {}", name.string(), target.string()));
  // Resolved from the link's own folder, following every link on the way (a dangling last
  // step is taken as written).
  fs::path resolved = fs::weakly_canonical(link.parent_path() / target, error);
  if (error)
    return std::unexpected(fmt::format("o pacote traz um link que não se resolve: {} -> {} ({})",
                                       name.string(), target.string(), error.message()));
  if (!is_inside(resolved, root))
    return std::unexpected(
        fmt::format("o pacote traz um link para fora da pasta: {} -> {}", name.string(), target.string()));
  return {};
}

std::expected<void, std::string> check_program(const fs::path& tree) {
  struct stat bin {};
  struct stat program {};
  fs::path program_path = tree / kProgramInTree;
  if (lstat(program_path.parent_path().c_str(), &bin) != 0 || lstat(program_path.c_str(), &program) != 0)
    return std::unexpected(fmt::format("o pacote não traz o programa {}", kProgramInTree));
  if (!S_ISDIR(bin.st_mode) || !S_ISREG(program.st_mode))
    return std::unexpected(fmt::format("o programa {} do pacote não é um arquivo comum", kProgramInTree));
  if ((program.st_mode & S_IXUSR) == 0)
    return std::unexpected(fmt::format("o programa {} do pacote não é executável", kProgramInTree));
  return {};
}

}  // namespace

std::optional<std::string> refused_member_name(std::string_view name) {
  if (name.starts_with('/')) return fmt::format("o pacote traz um caminho absoluto: {}", name);
  std::string_view rest = name;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    if (component == "..") return fmt::format("o pacote traz um caminho com '..': {}", name);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return std::nullopt;
}

std::expected<void, std::string> check_package_members(int package_fd) {
  auto run = run_tar({"/bin/tar", "-t", "-z", "-f", "-", "--quoting-style=escape"}, package_fd);
  if (!run) return std::unexpected(run.error());
  if (run->exit_code != 0)
    return std::unexpected(fmt::format("não foi possível ler o pacote ({})", tar_failure(*run)));
  std::string_view listing = run->out;
  while (!listing.empty()) {
    auto end = listing.find('\n');
    if (auto refused = refused_member_name(listing.substr(0, end))) return std::unexpected(*refused);
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
  return {};
}

std::expected<void, std::string> unpack_package(int package_fd, const fs::path& folder) {
  auto run =
      run_tar({"/bin/tar", "-x", "-z", "-f", "-", "-C", folder.string(), "--no-same-owner"}, package_fd);
  if (!run) return std::unexpected(run.error());
  if (run->exit_code != 0)
    return std::unexpected(fmt::format("não foi possível desempacotar o pacote ({})", tar_failure(*run)));
  return {};
}

std::expected<void, std::string> check_unpacked_tree(const fs::path& tree) {
  std::error_code error;
  fs::path root = fs::canonical(tree, error);
  if (error) return std::unexpected(fmt::format("pasta desempacotada ilegível: {}", error.message()));
  // Walks without following links, so a link is only ever read, never entered.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    if (auto link = check_link(it->path(), root); !link) return link;
  }
  if (error) return std::unexpected(fmt::format("pasta desempacotada ilegível: {}", error.message()));
  return check_program(root);
}

}  // namespace mesalo::update
