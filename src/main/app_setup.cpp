/*
 * Covers start-up. It builds the context on a dedicated pthread with an 8 MiB stack and waits for
 * it, then setup_app runs the one-time steps in a fixed order through the app's ports and the
 * optional hooks. on_close_requested turns the main window's close into a hide.
 */
#include "main/app_setup.hpp"

#include <pthread.h>

#include <cstring>
#include <iostream>

#include <fmt/format.h>

#include "config/app_identity.hpp"
#include "main/deep_links.hpp"
#include "state/app_data_dir.hpp"
#include "state/log.hpp"
#include "state/log_file.hpp"

namespace mesalo::desktop {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr std::string_view kContextFailure = "The generated application context failed during creation.";

// The job lives on the caller's stack. The thread writes context and the caller reads it only
// after the join, so no lock is needed.
struct ContextJob {
  std::function<AppContext()> build;
  std::optional<AppContext> context;
};

void* run_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->context = job->build();
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, std::string> build_app_context_on_thread(std::function<AppContext()> build) {
  ContextJob job{.build = std::move(build), .context = std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  // pthread_create returns the error number rather than setting errno, so strerror is given that
  // result.
  const int started = pthread_create(&thread, &attributes, run_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0)
    return std::unexpected(
        fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(started)));
  pthread_setname_np(thread, "app-context");
  // The join keeps job and its build function alive for as long as the thread uses them.
  pthread_join(thread, nullptr);
  if (!job.context) return std::unexpected(std::string(kContextFailure));
  return std::move(*job.context);
}

int report_context_failure() {
  std::cerr << kContextFailure << '\n' << std::flush;
  state::append_log_line(fmt::format("ERRO {}", kContextFailure));
  return kContextFailureExitCode;
}

std::expected<void, std::string> setup_app(DesktopApp& app, const std::vector<std::string>& start_args,
                                           const SetupHooks& hooks) {
  const DesktopPorts& ports = app.ports();
  // The log file is opened before the first log line, so the start line reaches it.
  if (const auto data_dir = state::app_data_dir()) state::init_log_file(*data_dir / "logs");
  state::log_info(fmt::format("[app] Mesalo Impressão {} iniciada", app_identity::version));
  if (hooks.check_update_marker) hooks.check_update_marker();

  // Only a tray failure stops set-up, and every step after it is skipped.
  if (auto tray = ports.tray.create(kFirstTooltip, first_tray_menu()); !tray)
    return std::unexpected(tray.error());

  if (const auto link = deep_link_from_args(start_args)) handle_deep_link(app, *link);

  // A refusal is in the log; the page hears of it only when the setting is changed.
  ports.power.set_keep_awake(state::load_settings().prevent_sleep, [](std::expected<void, std::string>) {});

  // The bridge starts only when a pairing is stored and the hook is set.
  if (const auto pairing = state::load_pairing(); pairing && hooks.start_bridge) hooks.start_bridge(*pairing);

  // If the state cannot be read, enabling is skipped; only a plain "not enabled" triggers it.
  if (const auto enabled = ports.autostart.is_enabled(); enabled && !*enabled) {
    if (auto enabling = ports.autostart.enable(); !enabling)
      state::log_error(fmt::format("[autostart] Failed to enable: {}", enabling.error()));
  }

  if (hooks.start_update_tasks) hooks.start_update_tasks();
  return {};
}

bool on_close_requested(DesktopApp& app, std::string_view window_label) {
  if (window_label != kMainWindow) return false;
  (void)app.ports().window.hide();
  return true;
}

}  // namespace mesalo::desktop
