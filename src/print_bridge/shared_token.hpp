#pragma once
// The order loop's access token as its child tasks see it: the loop rewrites it after each
// successful renewal; the children copy it at the start of each of their passes.
#include <memory>
#include <mutex>
#include <string>

namespace mesalo::print_bridge {

class SharedToken {
 public:
  explicit SharedToken(std::string token) : token_(std::move(token)) {}

  std::string copy() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void replace(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }

 private:
  mutable std::mutex mutex_;
  std::string token_;
};

using SharedTokenPtr = std::shared_ptr<SharedToken>;

}  // namespace mesalo::print_bridge
