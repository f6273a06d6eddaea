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

// The first C-quoted string of `line` at or after `from`, still escaped, and where it ends.
struct Quoted {
  std::string_view text;
  std::size_t end = 0;  // just past the closing quote
};

std::optional<Quoted> quoted_from(std::string_view line, std::size_t from) {
  std::size_t open = line.find('"', from);
  if (open == std::string_view::npos) return std::nullopt;
  for (std::size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      return Quoted{line.substr(open + 1, i - open - 1), i + 1};
    }
  }
  return std::nullopt;
}

constexpr std::string_view kUnreadableListing = "não foi possível ler o pacote (lista do tar ilegível)";

// One line of tar's verbose listing with --quoting-style=c and --numeric-owner: the mode
// (whose first letter is the member's type), owner, size, date and time, then the quoted name;
// a hard link ('h') is followed by its quoted target, after words that depend on the locale.
// Owners are numbers, so the first quote opens the name.
std::expected<void, std::string> check_listed_member(std::string_view line) {
  auto name = quoted_from(line, 0);
  if (!name) return std::unexpected(std::string(kUnreadableListing));
  if (auto refused = refused_member_name(name->text)) return std::unexpected(*refused);
  if (line.front() != 'h') return {};
  auto target = quoted_from(line, name->end);
  if (!target) return std::unexpected(std::string(kUnreadableListing));
  // A hard link's target is a member name; tar would strip a leading "/" or "../" and link to
  // something else than the package says.
  if (refused_member_name(target->text))
    return std::unexpected(
        fmt::format("o pacote traz um link para fora da pasta: {} -> {}", name->text, target->text));
  return {};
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
  // -P lists hard-link targets as stored, not with a leading "/" or "../" already stripped.
  auto run = run_tar({"/bin/tar", "-t", "-v", "-P", "-z", "-f", "-", "--quoting-style=c", "--numeric-owner"},
                     package_fd);
  if (!run) return std::unexpected(run.error());
  if (run->exit_code != 0)
    return std::unexpected(fmt::format("não foi possível ler o pacote ({})", tar_failure(*run)));
  std::string_view listing = run->out;
  while (!listing.empty()) {
    auto end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    if (!line.empty()) {
      if (auto member = check_listed_member(line); !member) return member;
    }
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
