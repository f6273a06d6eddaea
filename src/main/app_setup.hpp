#pragma once
// Start-up: building the context on its own thread, the one-time set-up once the window
// exists, and the window's close turned into a hide.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "main/app_context.hpp"
#include "main/desktop_app.hpp"
#include "state/local_files.hpp"

namespace mesalo::desktop {

// The exit code when the application context could not be built.
inline constexpr int kContextFailureExitCode = 101;

// Runs build on a thread with an 8 MiB stack and waits for it. The error is
// "unable to create thread with 8MiB stack: {system's text}" or, when the build itself threw,
// the sentence that report_context_failure prints.
std::expected<AppContext, std::string> build_app_context_on_thread(std::function<AppContext()> build);

// Prints the context-failure sentence to standard error, passes it to the log as an error line
// (nothing is written: the log is not open yet) and answers kContextFailureExitCode.
int report_context_failure();

// Work of other parts that set-up starts; an empty function is skipped.
struct SetupHooks {
  // Checks the marker of the last update attempt.
  std::function<void()> check_update_marker;
  // Starts the order loop for the stored pairing (print_bridge::spawn_print_bridge).
  std::function<void(const state::StoredPairing&)> start_bridge;
  // Starts the update check at start and the automatic update loop.
  std::function<void()> start_update_tasks;
};

// The one-time set-up, on the GUI thread, after the window "main" was created, in this order:
// log file in the data folder's "logs" (skipped without a data folder); the start line
// "[app] Mesalo Impressão {version} iniciada" to standard output and the log; the update marker;
// the tray icon with its first menu; the start's own pairing link (`start_args`, the program's
// path first), held until the page listens; the power request from the settings; the order
// loop when a pairing is stored; start at login enabled when it is not ("[autostart] Failed to
// enable: {}" logged as an error when that fails); the update tasks. Only a failure to build
// the tray is an error.
std::expected<void, std::string> setup_app(DesktopApp& app, const std::vector<std::string>& start_args,
                                           const SetupHooks& hooks);

// The window's close button: for the window "main", hides it and answers true (the desktop
// layer then stops the close); false for any other window.
bool on_close_requested(DesktopApp& app, std::string_view window_label);

}  // namespace mesalo::desktop
