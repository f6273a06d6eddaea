#pragma once
// Runs a program for a test and waits for it within a bound, killing it when the bound passes.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mesalo::testing {

struct ProgramRun {
  // The exit code; nothing when the program was killed by a signal or by the time bound.
  std::optional<int> exit_code;
  bool timed_out = false;
  // Standard output and standard error together.
  std::string output;
};

// `args[0]` is looked up in PATH. Standard input is /dev/null.
ProgramRun run_program(const std::vector<std::string>& args,
                       std::chrono::milliseconds bound = std::chrono::seconds(60));

// Waits for `pred` to hold, looking every 20 ms, until the bound passes; answers whether it held.
template <class Pred>
bool eventually(Pred&& pred, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace mesalo::testing
