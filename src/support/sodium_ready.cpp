/*
 * Initialises libsodium once per process and remembers whether it succeeded.
 */
#include "support/sodium_ready.hpp"

#include <sodium.h>

namespace mesalo {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace mesalo
