#include "update/installer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "update/version.hpp"

extern char** environ;

namespace mesalo::update {

namespace fs = std::filesystem;

namespace {

std::string os_error(int error) {
  return std::strerror(error);
}

// Runs `argv` with `stdin_fd` as its standard input and waits for it; answers its exit status.
std::expected<int, std::string> run_with_stdin(const std::vector<std::string>& argv, int stdin_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return std::unexpected(fmt::format("não foi possível executar {}: {}", argv[0], os_error(spawned)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(fmt::format("{}: {}", argv[0], os_error(errno)));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool is_executable_file(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

// A version text safe as one folder name: semantic versions use only [0-9A-Za-z.+-].
bool usable_folder_name(std::string_view version) {
  return parse_semver(version).has_value();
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

}  // namespace

std::expected<fs::path, std::string> running_install_root() {
  std::error_code error;
  fs::path exe = fs::canonical("/proc/self/exe", error);
  if (error) return std::unexpected(fmt::format("programa em execução desconhecido: {}", error.message()));
  fs::path root = exe.parent_path().parent_path().parent_path().parent_path();
  if (exe.parent_path().parent_path().parent_path().filename() != "versions" ||
      !fs::is_symlink(root / "current", error)) {
    return std::unexpected(fmt::format("o programa não está numa pasta de instalação ({})", exe.string()));
  }
  return root;
}

std::expected<fs::path, std::string> unpack_and_switch(const fs::path& root, int package_fd,
                                                       std::string_view version) {
  if (!usable_folder_name(version)) return std::unexpected(fmt::format("versão inválida: {}", version));
  std::error_code error;
  fs::path versions = root / "versions";
  fs::create_directories(versions, error);
  if (error)
    return std::unexpected(fmt::format("não foi possível criar {}: {}", versions.string(), error.message()));

  std::string pattern = (versions / ".desempacotando-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    return std::unexpected(fmt::format("não foi possível criar a pasta: {}", os_error(errno)));
  fs::path staging = pattern;
  FolderCleanup cleanup_staging(staging);

  if (lseek(package_fd, 0, SEEK_SET) < 0)
    return std::unexpected(fmt::format("pacote ilegível: {}", os_error(errno)));
  auto tar = run_with_stdin({"/bin/tar", "-x", "-z", "-f", "-", "-C", staging.string(), "--no-same-owner"},
                            package_fd);
  if (!tar) return std::unexpected(tar.error());
  if (*tar != 0)
    return std::unexpected(fmt::format("não foi possível desempacotar o pacote (tar saiu com {})", *tar));
  if (!is_executable_file(staging / kProgramInTree)) {
    return std::unexpected(fmt::format("o pacote não traz o programa {}", kProgramInTree));
  }

  fs::path target = versions / std::string(version);
  if (fs::exists(fs::symlink_status(target))) {
    // What an earlier, interrupted install left; `current` never points at a version that is
    // not newer than the running one, so this is not the running program.
    fs::path old = staging.string() + ".antigo";
    fs::rename(target, old, error);
    FolderCleanup cleanup_old(old);
    if (error)
      return std::unexpected(
          fmt::format("não foi possível substituir {}: {}", target.string(), error.message()));
  }
  fs::rename(staging, target, error);
  if (error)
    return std::unexpected(
        fmt::format("não foi possível instalar em {}: {}", target.string(), error.message()));
  cleanup_staging.release();
  FolderCleanup cleanup_target(target);

  fs::path new_link = root / fmt::format(".current-{}", getpid());
  fs::remove(new_link, error);
  fs::create_symlink(fs::path("versions") / std::string(version), new_link, error);
  if (error) return std::unexpected(fmt::format("não foi possível criar o link: {}", error.message()));
  fs::rename(new_link, root / "current", error);
  if (error) {
    std::error_code ignored;
    fs::remove(new_link, ignored);
    return std::unexpected(fmt::format("não foi possível trocar a versão: {}", error.message()));
  }
  cleanup_target.release();
  return root / "current" / kProgramInTree;
}

std::expected<void, std::string> start_after_exit(const fs::path& program) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(fmt::format("pipe: {}", os_error(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's fd 3 is the read end; the write end stays with this process only (close on
  // exec), so the read sees end of file exactly when this process is gone.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string script = "read -r line <&3; exec 3<&-; exec \"$0\"";
  std::string program_text = program.string();
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(), program_text.data(),
                  nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_fds[0]);
  if (spawned != 0) {
    close(pipe_fds[1]);
    return std::unexpected(fmt::format("não foi possível iniciar a versão nova: {}", os_error(spawned)));
  }
  // pipe_fds[1] stays open until the process ends.
  return {};
}

std::expected<void, std::string> TreeInstaller::install(int package_fd, std::string_view version) {
  auto program = unpack_and_switch(root_, package_fd, version);
  if (!program) return std::unexpected(program.error());
  auto started = start_after_exit(*program);
  if (!started) return std::unexpected(started.error());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace mesalo::update
