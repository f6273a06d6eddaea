#pragma once
// A real CUPS scheduler for tests: its own ServerRoot and folders in a temporary folder,
// listening only on a private Unix socket, Browsing off, a policy that lets the test add and
// change queues without authentication. Stopped in its destructor.
#include <sys/types.h>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace mesalo::testing {

class Cupsd {
 public:
  // Fails (never skips) when cupsd is missing or does not come up.
  static std::expected<std::unique_ptr<Cupsd>, std::string> start();
  ~Cupsd();
  Cupsd(const Cupsd&) = delete;
  Cupsd& operator=(const Cupsd&) = delete;

  // The scheduler's Unix socket: the server name for libcups and the CUPS tools.
  const std::string& socket_path() const { return socket_path_; }

  // A raw queue (bytes passed on unchanged), enabled and accepting, for a device such as
  // socket://127.0.0.1:PORT.
  std::expected<void, std::string> add_raw_queue(const std::string& name, const std::string& device_uri);
  std::expected<void, std::string> remove_queue(const std::string& name);
  // Stops the queue (printer state "stopped"); it still takes jobs.
  std::expected<void, std::string> disable_queue(const std::string& name);
  // The queue refuses new jobs.
  std::expected<void, std::string> reject_jobs(const std::string& name);

  // The scheduler's error log, for failure messages.
  std::string error_log() const;

 private:
  Cupsd() = default;
  std::expected<void, std::string> run_tool(std::vector<std::string> args) const;

  TempDir dir_;
  std::string socket_path_;
  pid_t pid_ = -1;
};

}  // namespace mesalo::testing
