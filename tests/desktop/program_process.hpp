#pragma once
// The real program as a child process of a test: its own environment and arguments, its
// output kept in files, every wait bounded, killed when the test ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mesalo::testing {

class ProgramProcess {
 public:
  ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env_overrides,
                 const std::filesystem::path& output_prefix);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code once the process ended within `limit` (a signal counts as 128 + its number);
  // nothing while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  bool running();
  std::string output() const;  // standard output and error so far

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path output_;
};

// The processes whose parent is `parent` and whose name (as the kernel keeps it, at most 15
// characters) is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name);

// Polls `done` every 50 ms until it is true or `limit` passes.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace mesalo::testing
