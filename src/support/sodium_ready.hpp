#pragma once
// libsodium, started once for the whole process: whether it could start.

namespace mesalo {

bool sodium_ready();

}  // namespace mesalo
