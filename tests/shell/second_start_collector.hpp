#pragma once
// A SecondStartReader on a test's socket whose deliveries and report lines are kept for the
// test to wait on.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/second_start_reader.hpp"

namespace mesalo::shell {

class SecondStartCollector {
 public:
  explicit SecondStartCollector(InstanceServer server, SecondStartLimits limits = {},
                                SecondStartReader::Accept accept = SecondStartReader::system_accept) {
    auto started = SecondStartReader::start(
        std::move(server),
        [this](SecondStart start) {
          std::lock_guard lock(mutex_);
          starts_.push_back(std::move(start));
          changed_.notify_all();
        },
        [this](const std::string& line) {
          std::lock_guard lock(mutex_);
          reports_.push_back(line);
          changed_.notify_all();
        },
        limits, std::move(accept));
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (started) reader_ = std::move(*started);
  }

  // Waits up to `limit` until `count` starts (or report lines) arrived; answers what arrived.
  std::vector<SecondStart> starts(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return starts_.size() >= count; });
    return starts_;
  }
  std::vector<std::string> reports(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
    return reports_;
  }

  // Waits up to `limit` until starts and report lines together number `count`; answers how many.
  std::size_t outcomes(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return starts_.size() + reports_.size() >= count; });
    return starts_.size() + reports_.size();
  }

  SecondStartReader& reader() { return *reader_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SecondStart> starts_;
  std::vector<std::string> reports_;
  std::unique_ptr<SecondStartReader> reader_;  // last: stopped before the rest goes
};

}  // namespace mesalo::shell
