/*
 * Provides the single process port. Its exit flushes every C stdio stream, then ends the process
 * at once without running destructors.
 */
#include <unistd.h>

#include <cstdio>

#include "main/desktop_ports.hpp"

namespace mesalo::desktop {
namespace {

class SystemProcess final : public ProcessPort {
 public:
  void exit_now(int code) override {
    std::fflush(nullptr);
    ::_exit(code);
  }
};

}  // namespace

ProcessPort& system_process() {
  static SystemProcess process;
  return process;
}

}  // namespace mesalo::desktop
