#pragma once
// Points the system bus at `address` while the object lives, then puts back what was named before.
#include <cstdlib>
#include <optional>
#include <string>

namespace mesalo::testing {

class SystemBusAddress {
 public:
  explicit SystemBusAddress(const std::string& address) {
    if (const char* old = std::getenv(kVariable)) old_ = old;
    ::setenv(kVariable, address.c_str(), 1);
  }
  ~SystemBusAddress() {
    if (old_)
      ::setenv(kVariable, old_->c_str(), 1);
    else
      ::unsetenv(kVariable);
  }
  SystemBusAddress(const SystemBusAddress&) = delete;
  SystemBusAddress& operator=(const SystemBusAddress&) = delete;

 private:
  static constexpr const char* kVariable = "DBUS_SYSTEM_BUS_ADDRESS";
  std::optional<std::string> old_;
};

}  // namespace mesalo::testing
