/*
 * Reads the process's soft limit on open file descriptors and raises it towards a wanted value,
 * through getrlimit and setrlimit.
 */
#include "support/file_limit.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace mesalo {

std::size_t open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // An unlimited soft limit is reported as the largest size_t.
  if (limit.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t raise_open_file_limit(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // The limit is never lowered and never raised past the hard limit: soft 1024, hard 4096 and
  // wanted 8192 give 4096. A failing setrlimit is not checked, since the answer below reads the
  // limit again.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlim_t target = static_cast<rlim_t>(wanted);
    if (limit.rlim_max != RLIM_INFINITY) target = std::min(target, limit.rlim_max);
    if (target > limit.rlim_cur) {
      limit.rlim_cur = target;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  return open_file_limit();
}

}  // namespace mesalo
