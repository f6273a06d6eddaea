#pragma once
// The running desktop program: the ports, the application handle, the page's calls, the
// window "main", the tray, the second-start listener, and the GTK main loop. Built on the GUI
// thread after gtk_init.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/app_context.hpp"
#include "shell/single_instance.hpp"

namespace mesalo::shell {

// This start's single-instance claim: the lock (none: running without it) and the socket that
// receives second starts (none: not listening).
struct InstanceHold {
  std::optional<FirstStart> lock;
  std::optional<InstanceServer> server;
};

// `runtime_folder` is the user's private run-time folder (the single-instance folder): the tray
// icon's file is written there. The instance hold is lent to a new version while an update
// hands over to it. Answers the exit code: 0 after the main loop ended, 1 when set-up failed.
// Leaving through the tray's "Sair" ends the process inside the loop with exit code 0.
int run_desktop(const desktop::AppContext& context, const std::vector<std::string>& start_args,
                const std::filesystem::path& runtime_folder, InstanceHold instance);

}  // namespace mesalo::shell
