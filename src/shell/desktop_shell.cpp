/*
 * Builds the desktop program on the GUI thread and runs its GTK loop. run_desktop creates an
 * InstanceKeeper holding the single-instance lock and a Desktop that owns the ports, the
 * application, the command environment and the main window. It then starts the second-start reader
 * and queues the app's set-up to run inside gtk_main. The keeper's claim lets an update release
 * the lock and take it back, reopening the listener through the reader pointer given to it after
 * the reader starts.
 */
#include "shell/desktop_shell.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "agent/test_print.hpp"
#include "config/app_identity.hpp"
#include "main/app_setup.hpp"
#include "main/command_dispatch.hpp"
#include "main/deep_links.hpp"
#include "main/desktop_app.hpp"
#include "main/tray_menu.hpp"
#include "main/tray_print_tasks.hpp"
#include "print_bridge/bridge_start.hpp"
#include "printers/serial_ports.hpp"
#include "printers/usb_api.hpp"
#include "shell/desktop_ports_impl.hpp"
#include "shell/embedded_files.hpp"
#include "shell/gui_thread.hpp"
#include "shell/main_window.hpp"
#include "shell/page_calls.hpp"
#include "shell/second_start_reader.hpp"
#include "state/log.hpp"
#include "support/runtime.hpp"
#include "update/auto_loop.hpp"
#include "update/commands.hpp"
#include "update/hand_over.hpp"
#include "update/policy.hpp"
#include "update/service.hpp"
#include "update/state.hpp"
#include "winspool/cups_spooler.hpp"

namespace mesalo::shell {
namespace {

// The tray host reads the indicator's icon from a file.
std::filesystem::path write_tray_icon(const std::filesystem::path& runtime_folder) {
  // The folder, not the file's path, is what IndicatorTray receives.
  std::filesystem::path folder = runtime_folder / "icons";
  std::error_code error;
  // A failure lands in `error` instead of throwing; the stream below then opens nothing and writes
  // nothing, and the folder is still returned.
  std::filesystem::create_directories(folder, error);
  auto bytes = embedded::icon_png();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the tray is built from it.
  std::ofstream(folder / "mesalo-impressao.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return folder;
}

// The single-instance hold, which an update lends to the new version while it starts and takes
// back when that version does not come up.
struct InstanceKeeper {
  InstanceKeeper(std::filesystem::path instance_folder, std::optional<FirstStart> held_lock)
      : folder(std::move(instance_folder)), lock(held_lock) {}

  // Both callbacks capture `this`, so the keeper must outlive every use of the claim; run_desktop
  // never frees it.
  update::InstanceClaim claim() {
    return {.give_up =
                [this] {
                  // The mutex keeps give_up and take_back from running at once against `lock`,
                  // whichever threads call them.
                  std::lock_guard guard(mutex);
                  // `lock` stays engaged after the release, which is how take_back knows there is
                  // a lock to retake.
                  if (lock) release_instance_lock(*lock);
                },
            .take_back = [this]() -> std::expected<void, std::string> {
              std::lock_guard guard(mutex);
              if (!lock) return {};
              auto taken = retake_instance_lock(folder);
              if (!taken) return std::unexpected(taken.error());
              // The retaken lock replaces the old one; the reader, when there is one, then listens
              // again and wakes its poll so it watches the fresh socket.
              lock = *taken;
              if (reader) return reader->listen_again();
              return {};
            }};
  }

  std::filesystem::path folder;
  std::mutex mutex;
  std::optional<FirstStart> lock;
  // Set by run_desktop once the reader starts; stays null when not listening or when the reader
  // failed to start.
  SecondStartReader* reader = nullptr;
};

// Everything the program's desktop holds for its life.
struct Desktop {
  // Members are built in declaration order: `claim`, the settings and every port exist before
  // `app` and `env` take references to them, and those exist before `calls` and `main_window`. The
  // page lookup keeps a reference to `context`, which must stay alive as long as the window.
  Desktop(const desktop::AppContext& context, const std::filesystem::path& runtime_folder,
          update::InstanceClaim instance_claim)
      : claim(std::move(instance_claim)),
        settings(load_service_settings()),
        tray(write_tray_icon(runtime_folder), [this](const std::string& id) { tray_item_chosen(id); }),
        app(desktop::DesktopPorts{tray, window, notifier, autostart, power, opener,
                                  desktop::system_process()},
            update::read_pending_update),
        env{.app = app,
            .opener = opener,
            .power = power,
            .settings = settings,
            .runtime = shared_runtime(),
            .spooler = winspool::system_spooler(),
            .usb = printers::system_usb(),
            .serial_ports = printers::system_serial_ports(),
            .dialer = printers::system_dialer(),
            .network_scan = {},
            .print_test_page = agent::system_test_page_printer(),
            .start_bridge = [this](const state::StoredPairing& pairing) { start_bridge(pairing); },
            .update_source = update::program_update_source(claim),
            .install_policy = install_policy},
        tray_actions(desktop::tray_print_actions(settings, shared_runtime(),
                                                 agent::system_test_page_printer(),
                                                 desktop::system_example_ticket_printer())),
        calls(app, env),
        main_window(
            context.window, calls,
            [&context](std::string_view path) { return desktop::look_up_page(context.pages, path); },
            [this] { return desktop::on_close_requested(app, desktop::kMainWindow); }) {
    window.attach(&main_window);
  }

  void start_bridge(const state::StoredPairing& pairing) {
    print_bridge::spawn_print_bridge(print_bridge::make_system_bridge_services(app), pairing);
  }

  // What an earlier update left and the check at start, then the automatic update loop, each a
  // task of its own.
  void start_update_tasks() {
    // Leftovers are removed before the start check, in one task, so the check runs on a cleaned
    // download folder.
    shared_runtime().spawn([this] {
      auto root = update::running_install_root();
      update::remove_update_leftovers(update::program_download_folder(),
                                      root ? std::optional(*root) : std::nullopt);
      update::check_update_at_start(app, update::program_update_source(claim));
    });
    shared_runtime().spawn([this] {
      // Function-local static: one sleeper for the program's life, shared by every loop started
      // here.
      static ThreadSleeper sleeper;
      update::run_auto_update_loop(
          {app, update::program_update_source(claim), install_policy, system_clock()}, sleeper);
    });
  }

  void tray_item_chosen(const std::string& id) {
    // Called on the GUI thread with the chosen item's id.
    desktop::on_tray_menu_event(app, app.ports(), tray_actions, id);
  }

  update::InstanceClaim claim;
  ServiceSettings settings;
  IndicatorTray tray;
  GtkWindowPort window;
  DesktopNotifier notifier;
  XdgAutostart autostart;
  LogindPower power;
  GioOpener opener;
  update::LinuxInstallBlockingPolicy install_policy;
  desktop::DesktopApp app;
  desktop::CommandEnv env;
  desktop::TrayActions tray_actions;
  PageCalls calls;
  MainWindow main_window;
};

}  // namespace

int run_desktop(const desktop::AppContext& context, const std::vector<std::string>& start_args,
                const std::filesystem::path& runtime_folder, InstanceHold instance) {
  // Marked before anything is built, so calls made during construction and set-up see this thread
  // as the GUI thread.
  mark_gui_thread();
  // These live until the process ends: "Sair" leaves through _exit, and the loop never returns
  // otherwise.
  auto* keeper = new InstanceKeeper(runtime_folder, instance.lock);
  auto* desktop = new Desktop(context, runtime_folder, keeper->claim());
  if (context.window.visible) desktop->main_window.show();

  if (instance.server) {
    // Read off this thread; only the decoded arguments come to it. Lives as long as the desktop.
    auto reader = SecondStartReader::start(
        std::move(*instance.server),
        [&app = desktop->app](SecondStart start) {
          // Runs on the reader's thread; the arguments are moved into a task so that
          // on_second_instance runs only on the GUI thread.
          run_on_gui_thread([&app, args = std::move(start.args)] { desktop::on_second_instance(app, args); });
        },
        [](const std::string& line) { state::log_error("[instância] " + line); });
    // On success the keeper takes the reader as a raw pointer that is never freed, matching the
    // desktop's life; on failure second starts are simply not received.
    if (reader)
      keeper->reader = reader->release();
    else
      state::log_error("[instância] não consegui ouvir segundas execuções: " + reader.error());
  }

  // Lives in this frame, which lasts through gtk_main, so the idle task's pointer stays valid and
  // no destroy notify is needed.
  struct Setup {
    Desktop& desktop;
    std::vector<std::string> args;
    int failed = 0;
  };
  Setup setup{*desktop, start_args};
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Setup*>(data);
        desktop::SetupHooks hooks;
        hooks.check_update_marker = [] { update::conferir_tentativa(app_identity::version); };
        hooks.start_update_tasks = [&desktop = pending->desktop] { desktop.start_update_tasks(); };
        hooks.start_bridge = [&desktop = pending->desktop](const state::StoredPairing& pairing) {
          desktop.start_bridge(pairing);
        };
        // A failed set-up prints the reason, sets exit code 1 and quits the loop so run_desktop
        // returns it; only a successful one calls send_started_signal.
        if (auto done = desktop::setup_app(pending->desktop.app, pending->args, hooks); !done) {
          std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
          pending->failed = 1;
          gtk_main_quit();
        } else {
          update::send_started_signal();
        }
        return G_SOURCE_REMOVE;
      },
      &setup, nullptr);

  gtk_main();
  return setup.failed;
}

}  // namespace mesalo::shell
