#pragma once
// Gives the process a fresh log file in a temporary folder for the lifetime of the object, and
// reads its lines back.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace mesalo::testing {

class ScopedLogFile {
 public:
  // Forgets any earlier log path, then starts the log in a fresh "logs" folder.
  ScopedLogFile();
  // Forgets the log path again, so later tests start without a log.
  ~ScopedLogFile();
  ScopedLogFile(const ScopedLogFile&) = delete;
  ScopedLogFile& operator=(const ScopedLogFile&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "mesalo-impressao.log"; }
  // The file's lines without their line feeds; empty when there is no file.
  std::vector<std::string> lines() const;
  // The lines with their "YYYY-MM-DD HH:MM:SSZ " time stamp cut off.
  std::vector<std::string> messages() const;

 private:
  TempDir temp_;
  std::filesystem::path folder_;
};

}  // namespace mesalo::testing
