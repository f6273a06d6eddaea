#pragma once
// The number of descriptors the process may hold. A network sweep keeps a few hundred sockets
// open at once; the usual soft limit of 1024 is enough, but some sessions start with far less.
#include <cstddef>

namespace mesalo {

// Raises the soft limit on open descriptors to at least `wanted` (never above the hard limit,
// never lowering it). Answers the soft limit in force afterwards.
std::size_t raise_open_file_limit(std::size_t wanted = 4096);

// The soft limit now in force.
std::size_t open_file_limit();

}  // namespace mesalo
