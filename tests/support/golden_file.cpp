/*
 * Resolves test files under MESALO_TEST_SOURCE_DIR/tests and compares output with them through
 * gtest. Both helpers throw when the variable is unset, and reading also throws when the file
 * cannot be opened.
 */
#include "support/golden_file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace mesalo::testing {

namespace {

std::string test_path(std::string_view relative) {
  const char* root = std::getenv("MESALO_TEST_SOURCE_DIR");
  if (root == nullptr) throw std::runtime_error("MESALO_TEST_SOURCE_DIR is not set");
  return std::string(root) + "/tests/" + std::string(relative);
}

}  // namespace

std::string read_test_file(std::string_view relative) {
  const std::string path = test_path(relative);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void expect_golden(const std::string& actual, std::string_view relative) {
  const char* update = std::getenv("MESALO_UPDATE_GOLDENS");
  // Only the exact value "1" rewrites the file. Any other value, or no value, compares instead,
  // and a rewrite reports no failure.
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(test_path(relative), std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, read_test_file(relative)) << "golden file tests/" << relative;
}

}  // namespace mesalo::testing
