/*
 * Runs a program with a given stdin and collects its stdout and stderr through two pipes.
 * run_child spawns it with the pipes' write ends as its output and closes its own copies. drain
 * then polls both read ends until each reaches end of file, and wait_for reaps the child. Output
 * beyond the byte limit on either stream kills the child and becomes an error once it is reaped.
 */
#include "update/child_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace mesalo::update {

namespace {

class Pipe {
 public:
  Pipe() {
    // O_CLOEXEC keeps these ends out of the spawned program except where dup2 places them on its
    // standard descriptors. On failure both ends are -1 and ok() is false.
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void close_write() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

std::expected<int, std::string> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(fmt::format("waitpid: {}", std::strerror(errno)));
  }
  // A signal death maps to 128 plus the signal number, so SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads both pipes until both end; false when one says more than `max` bytes.
bool drain(Pipe& out_pipe, Pipe& err_pipe, std::size_t max, ChildResult& result) {
  Pipe* pipes[2] = {&out_pipe, &err_pipe};
  std::string* texts[2] = {&result.out, &result.err};
  char buffer[8192];
  for (;;) {
    pollfd entries[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (pipes[i]->read_end() < 0) continue;
      entries[count] = {pipes[i]->read_end(), POLLIN, 0};
      which[count++] = i;
    }
    if (count == 0) return true;
    if (poll(entries, count, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (entries[k].revents == 0) continue;
      int i = which[k];
      ssize_t got = read(pipes[i]->read_end(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // Zero bytes or a read error ends that stream; closing its end drops it from the next poll.
      if (got <= 0) {
        pipes[i]->close_read();
        continue;
      }
      // The limit applies to each stream separately and is checked before appending.
      if (texts[i]->size() + static_cast<std::size_t>(got) > max) return false;
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
}

}  // namespace

std::expected<ChildResult, std::string> run_child(const std::vector<std::string>& argv, int stdin_fd,
                                                  std::size_t max_output) {
  Pipe out_pipe;
  Pipe err_pipe;
  if (!out_pipe.ok() || !err_pipe.ok()) return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end(), STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // args[0] is used as the path with no PATH search, and the child inherits this process's
  // environment. posix_spawn returns its error number instead of setting errno.
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must close, or the pipes never reach end of file and drain never
  // returns.
  out_pipe.close_write();
  err_pipe.close_write();
  if (spawned != 0)
    return std::unexpected(fmt::format("não foi possível executar {}: {}", argv[0], std::strerror(spawned)));

  ChildResult result;
  bool complete = drain(out_pipe, err_pipe, max_output, result);
  // When drain stops early the child is killed, but it is still waited for so it does not stay a
  // zombie.
  if (!complete) kill(pid, SIGKILL);
  auto code = wait_for(pid);
  if (!code) return std::unexpected(code.error());
  if (!complete) return std::unexpected(fmt::format("{} disse mais do que {} bytes", argv[0], max_output));
  result.exit_code = *code;
  return result;
}

}  // namespace mesalo::update
