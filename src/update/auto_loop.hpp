#pragma once
// Installs a newer release by itself when the kitchen is quiet: every 900 s it looks whether
// automatic updating is on, nothing has printed for 1,800 s and no printer has failed kitchen
// items waiting, then checks and installs. Quietness is looked at again once the package is
// verified, right before it is installed.
#include <chrono>
#include <functional>

#include "state/app_handle.hpp"
#include "support/clock.hpp"
#include "update/policy.hpp"
#include "update/service.hpp"

namespace mesalo::update {

inline constexpr std::chrono::seconds kAutoUpdateInterval{900};
inline constexpr std::uint64_t kQuietSeconds = 1800;

struct AutoUpdateServices {
  state::AppHandle& app;
  UpdateClientSource open_client;
  const InstallBlockingPolicy& policy;
  const Clock& clock;
};

enum class AutoUpdatePass {
  Off,               // automatic updating is off
  Busy,              // printed lately, or failed items waiting
  Blocked,           // the install-blocking policy is on
  InstallRunning,    // another install holds the flag
  NothingToInstall,  // no client, a failed check, or nothing newer
  RolledBack,        // the release is the version rolled back after it did not come up
  NotInstallable,    // the release cannot go in here, e.g. `current` names it already (logged)
  CalledOff,         // the kitchen got busy while the package came in
  Failed,            // the install failed (logged)
  Installed,         // the installer returned (the real one ends the process)
};

// One pass, without the sleep before it.
AutoUpdatePass run_auto_update_pass(const AutoUpdateServices& services);

// Sleeps 900 s before every pass, for ever (or while `keep_going` answers true, for tests).
void run_auto_update_loop(const AutoUpdateServices& services, Sleeper& sleeper,
                          const std::function<bool()>& keep_going = {});

}  // namespace mesalo::update
