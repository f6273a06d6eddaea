/*
 * Resets the process-wide log state both when the object is created and when it is destroyed,
 * starts the log in a temporary folder, and reads the file back line by line, optionally without
 * time stamps.
 */
#include "support/scoped_log_file.hpp"

#include <fstream>

#include "state/log_file.hpp"

namespace mesalo::testing {

namespace {
// This is the width of the stamp plus its trailing space, 21 characters, measured from a sample
// string with the same layout.
constexpr std::size_t kTimeStampWidth = std::string_view("2025-03-04 12:05:09Z ").size();
}

ScopedLogFile::ScopedLogFile() : folder_(temp_.path() / "logs") {
  state::reset_log_file_for_tests();
  state::init_log_file(folder_);
}

ScopedLogFile::~ScopedLogFile() {
  state::reset_log_file_for_tests();
}

std::vector<std::string> ScopedLogFile::lines() const {
  std::vector<std::string> result;
  std::ifstream in(file(), std::ios::binary);
  // When the file is missing, the stream fails to open and no lines are read.
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> ScopedLogFile::messages() const {
  std::vector<std::string> result;
  for (const std::string& line : lines()) {
    // A line shorter than the stamp is kept whole instead of being cut.
    result.push_back(line.size() >= kTimeStampWidth ? line.substr(kTimeStampWidth) : line);
  }
  return result;
}

}  // namespace mesalo::testing
