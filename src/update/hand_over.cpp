/*
 * Implements both sides of the hand-over. The installing side, start_and_await, spawns the new
 * program in its own session with a pipe's write end as descriptor 3, then polls the read end for
 * the single up byte. When no byte comes, it collects the child's status or ends its whole process
 * group. The new program's side keeps the descriptor in started_signal_fd: take_started_signal
 * fills it at start, and send_started_signal empties it, so at most one byte is ever sent.
 */
#include "update/hand_over.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace mesalo::update {

namespace {

// take_started_signal accepts only descriptors above standard error, which 3 is.
constexpr int kReadyFd = 3;
constexpr char kUpByte = '1';
constexpr std::chrono::milliseconds kEndPatience{5'000};

// Emptied by an atomic exchange, so two callers of send_started_signal cannot both write.
std::atomic<int> started_signal_fd{-1};

// Reads a waitpid status, e.g. an exit with 1 gives "saiu com 1".
std::string how_it_ended(int status) {
  if (WIFEXITED(status)) return fmt::format("saiu com {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("terminou pelo sinal {}", WTERMSIG(status));
  return "terminou";
}

// Waits for `pid` to end within `patience`; its status when it did.
std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    // WNOHANG with 20 ms sleeps keeps the wait bounded; an error other than EINTR, such as no such
    // child, answers nothing.
    pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return status;
    if (reaped < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ends the new program and whatever it started in its session.
void end_group(pid_t pid) {
  // A negative pid targets the process group with that id; POSIX_SPAWN_SETSID made the child lead
  // its own session and group, so its pid names it. SIGKILL follows only if SIGTERM did not end it
  // within kEndPatience.
  kill(-pid, SIGTERM);
  if (reap_within(pid, kEndPatience)) return;
  kill(-pid, SIGKILL);
  reap_within(pid, kEndPatience);
}

// The environment of this process, with the variable set to the child's descriptor.
std::vector<std::string> child_environment() {
  std::string prefix = fmt::format("{}=", kReadyFdVariable);
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    // Any inherited entry is dropped, so the child sees exactly one, naming descriptor 3.
    if (!std::string_view(*entry).starts_with(prefix)) entries.emplace_back(*entry);
  }
  entries.push_back(fmt::format("{}{}", prefix, kReadyFd));
  return entries;
}

enum class Wait { Up, Ended, TimedOut };

Wait wait_for_byte(int fd, std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // The time left is recomputed each round, so interrupted polls do not stretch the total.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Wait::TimedOut;
    pollfd entry{fd, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll error other than EINTR counts as ended.
    if (ready <= 0) return ready == 0 ? Wait::TimedOut : Wait::Ended;
    char byte = 0;
    ssize_t got = read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of file, when every write end is closed, or any byte other than kUpByte counts as ended.
    return got == 1 && byte == kUpByte ? Wait::Up : Wait::Ended;
  }
}

}  // namespace

std::expected<pid_t, std::string> start_and_await(const std::filesystem::path& program,
                                                  std::chrono::milliseconds patience) {
  int fds[2];
  // Both ends are close-on-exec so neither leaks into other children; dup2 in the file actions
  // gives the child a copy on descriptor 3 without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kReadyFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> environment = child_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program_text = program.string();
  char* argv[] = {program_text.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn answers an error number instead of setting errno.
  int spawned = posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's write end must close now, or the read end would never see end of file when the
  // child ends, and the wait would run to the timeout.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::unexpected(fmt::format("não foi possível iniciá-la: {}", std::strerror(spawned)));
  }
  Wait outcome = wait_for_byte(fds[0], patience);
  close(fds[0]);
  switch (outcome) {
    case Wait::Up:
      return pid;
    case Wait::Ended: {
      // The pipe closed: either the child ended, whose status is then reported, or it closed
      // descriptor 3 while still running, and then it is ended.
      auto status = reap_within(pid, kEndPatience);
      if (status) return std::unexpected(how_it_ended(*status));
      end_group(pid);
      return std::unexpected(std::string("fechou o aviso de início sem avisar"));
    }
    case Wait::TimedOut:
      end_group(pid);
      break;
  }
  // {:g} prints e.g. 60000 ms as "60".
  auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(patience).count();
  return std::unexpected(fmt::format("não avisou que iniciou em {:g} s", seconds));
}

void take_started_signal() {
  const char* value = std::getenv(std::string(kReadyFdVariable).c_str());
  if (!value) return;
  std::string_view text(value);
  int fd = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  struct stat info {};
  // The whole text must be a number, above standard error, a pipe, and able to take close-on-exec,
  // so later children do not inherit it.
  bool usable = error == std::errc() && end == text.data() + text.size() && fd > STDERR_FILENO &&
                fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
  // Cleared even when unusable, so no child of this program sees the variable.
  unsetenv(std::string(kReadyFdVariable).c_str());
  if (usable) started_signal_fd.store(fd);
}

bool send_started_signal() {
  int fd = started_signal_fd.exchange(-1);
  if (fd < 0) return false;
  // A previous version that is gone already must not end this one with SIGPIPE.
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // SIGPIPE is blocked on this thread only; when the reader is gone the write fails with EPIPE,
  // and the pending SIGPIPE is taken with a zero wait before the mask is restored, so it is never
  // delivered.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  ssize_t written;
  do {
    written = write(fd, &kUpByte, 1);
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EPIPE) {
    timespec no_wait{};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(fd);
  // True only when the byte was written; the descriptor is closed either way.
  return written == 1;
}

}  // namespace mesalo::update
