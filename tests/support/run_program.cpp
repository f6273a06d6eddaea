/*
 * Spawns a program with stdin from /dev/null and both stdout and stderr going into one file in a
 * temporary folder. It then polls for the exit every 10 ms until the bound passes, and reads the
 * file back as the output.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace mesalo::testing {

ProgramRun run_program(const std::vector<std::string>& args, std::chrono::milliseconds bound) {
  ProgramRun run;
  TempDir temp;
  std::filesystem::path output = temp.path() / "output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in order, so this dup comes after the open and stderr shares the output file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // When the spawn fails, exit_code stays empty, timed_out stays false, and the output names the
    // program.
    run.output = "could not start " + args[0];
    return run;
  }
  auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    // Past the deadline the child is killed and then reaped, so it does not linger as a zombie.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // When the child was killed by a signal or by the bound, exit_code stays empty.
  if (!run.timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  // The file is read before the TempDir is destroyed on return.
  run.output = read_file(output);
  return run;
}

}  // namespace mesalo::testing
