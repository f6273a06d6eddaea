#pragma once
// Running a helper program (tar) on a package file and reading what it says.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace mesalo::update {

struct ChildResult {
  int exit_code = 0;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] an absolute path) with `stdin_fd` as its standard input and waits for
// it. Its standard output and error are kept, each up to `max_output` bytes; a child that says
// more is killed and the answer is an error.
std::expected<ChildResult, std::string> run_child(const std::vector<std::string>& argv, int stdin_fd,
                                                  std::size_t max_output);

}  // namespace mesalo::update
