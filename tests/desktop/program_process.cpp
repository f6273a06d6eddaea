/*
 * Starts a program as a child process for a test and watches it until it ends. The constructor
 * builds the child's environment from the test's own environment with the overrides applied,
 * forks, and sends the child's standard output and error to one file, `<prefix>.out`, opened for
 * appending. running() reaps the child without blocking and keeps its exit code, wait_exit polls
 * running() up to a limit, and the destructor kills and reaps a child that is still running.
 * children_named finds processes in /proc by parent and kernel name.
 */
#include "program_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The test process's own environment, read to seed the child's.
extern char** environ;

namespace mesalo::testing {

ProgramProcess::ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env_overrides,
                               const std::filesystem::path& output_prefix)
    : output_(output_prefix.string() + ".out") {
  // A map, so an override replaces an inherited value of the same name and the child gets each
  // name once, in name order; inherited entries without '=' are dropped.
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env_overrides) env[name] = value;
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());

  // These pointers point into argv_texts and env_texts, which stay alive across the fork; execve
  // needs both lists ended by a null.
  std::vector<char*> argv, envp;
  for (auto& text : argv_texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // In the child (pid 0), standard output and error become the file and the program replaces the
  // image. A failed execve ends the child with 127 through _exit, which skips the test's exit
  // handlers. A failed fork leaves pid_ at -1, so running() is false and wait_exit gives nothing.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
}

// running() also reaps a child that has already ended; a live one is killed and then waited for,
// so no zombie is left.
ProgramProcess::~ProgramProcess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Stays nullopt if the limit passes first or if no child was started.
std::optional<int> ProgramProcess::wait_exit(std::chrono::milliseconds limit) {
  eventually([&] { return !running(); }, limit);
  return exit_code_;
}

bool ProgramProcess::running() {
  // A reaped pid cannot be waited for again, so the kept code answers every later call.
  if (exit_code_ || pid_ <= 0) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  // A child killed by SIGKILL (9) gives 137; any other status gives -1.
  if (WIFEXITED(status))
    exit_code_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exit_code_ = 128 + WTERMSIG(status);
  else
    exit_code_ = -1;
  return false;
}

// Reads the whole file on each call, so it returns everything written so far.
std::string ProgramProcess::output() const {
  std::ifstream file(output_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  std::error_code error;
  // The error_code overload yields no entries when /proc cannot be opened; entries without a
  // readable stat file are skipped by the getline check.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid …: the name may hold blanks and parentheses, so read from the last ')'.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // For "123 (a b) S 45 …", the state is 'S', the parent is 45 and the name is "a b".
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (!(rest >> state >> ppid) || ppid != parent) continue;
    // stoi reads "123 " as 123.
    if (line.substr(open + 1, close - open - 1) == name) found.push_back(std::stoi(line.substr(0, open)));
  }
  return found;
}

}  // namespace mesalo::testing
