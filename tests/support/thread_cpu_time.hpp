#pragma once
// The calling thread's CPU time: what a pass costs, whatever else the machine is busy with.
#include <ctime>

namespace mesalo::testing {

inline double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace mesalo::testing
