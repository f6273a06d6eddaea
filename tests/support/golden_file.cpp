#include "support/golden_file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mesalo::testing {

std::string read_test_file(std::string_view relative) {
  const char* root = std::getenv("MESALO_TEST_SOURCE_DIR");
  if (root == nullptr) throw std::runtime_error("MESALO_TEST_SOURCE_DIR is not set");
  const std::string path = std::string(root) + "/tests/" + std::string(relative);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace mesalo::testing
