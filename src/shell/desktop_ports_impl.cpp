/*
 * Implements the desktop ports: the tray icon, the main window, notifications, autostart, keeping
 * the computer awake and opening URLs or files. The tray and window calls marshal their work onto
 * the GUI thread and wait there for the result. `emit` only queues its work and returns.
 * Cross-thread state is held in atomics: `exists_` marks that the tray indicator was built, and
 * `window_` points to the current window or is null. The remaining ports forward to the helpers in
 * the other shell files.
 */
#include "shell/desktop_ports_impl.hpp"

#include <utility>

#include "shell/autostart_entry.hpp"
#include "shell/default_opener.hpp"
#include "shell/desktop_notifier.hpp"
#include "shell/gui_thread.hpp"
#include "state/log.hpp"

namespace mesalo::shell {
namespace {

std::vector<TrayMenuEntry> indicator_entries(const desktop::Menu& menu) {
  std::vector<TrayMenuEntry> entries;
  for (const desktop::MenuEntry& entry : menu) {
    if (entry.kind == desktop::MenuEntry::Kind::separator) {
      // A separator becomes a default-constructed entry.
      entries.push_back(TrayMenuEntry{});
    } else {
      entries.push_back(TrayMenuEntry{entry.id, entry.text, entry.enabled, entry.with_app_icon});
    }
  }
  return entries;
}

}  // namespace

IndicatorTray::IndicatorTray(std::filesystem::path icon_folder, TrayIndicator::Chosen chosen)
    : icon_folder_(std::move(icon_folder)), chosen_(std::move(chosen)) {}

std::expected<void, std::string> IndicatorTray::create(std::string_view tooltip, const desktop::Menu& menu) {
  // The lambda captures the arguments by reference. This holds only because the caller waits until
  // the GUI thread has finished.
  return run_on_gui_thread_and_wait([&]() -> std::expected<void, std::string> {
    indicator_ = std::make_unique<TrayIndicator>(icon_folder_, tooltip, chosen_);
    indicator_->set_menu(indicator_entries(menu));
    // The flag is set after the indicator and its menu are in place, so another thread that sees
    // it true finds them built.
    exists_.store(true);
    return {};
  });
}

bool IndicatorTray::exists() const {
  return exists_.load();
}

std::expected<void, std::string> IndicatorTray::set_tooltip(std::string_view text) {
  return run_on_gui_thread_and_wait([&]() -> std::expected<void, std::string> {
    // Fails when called before `create`.
    if (!indicator_) return std::unexpected(std::string("ícone da bandeja inexistente"));
    indicator_->set_tooltip(text);
    return {};
  });
}

std::expected<void, std::string> IndicatorTray::set_menu(const desktop::Menu& menu) {
  return run_on_gui_thread_and_wait([&]() -> std::expected<void, std::string> {
    if (!indicator_) return std::unexpected(std::string("ícone da bandeja inexistente"));
    indicator_->set_menu(indicator_entries(menu));
    return {};
  });
}

std::expected<void, std::string> GtkWindowPort::on_window(std::function<void(MainWindow&)> action) {
  return run_on_gui_thread_and_wait([&]() -> std::expected<void, std::string> {
    // The window pointer is read on the GUI thread itself, so a window released just before still
    // gives the error instead of a stale call.
    MainWindow* window = window_.load();
    if (!window) return std::unexpected(std::string("janela inexistente"));
    action(*window);
    return {};
  });
}

std::expected<void, std::string> GtkWindowPort::show() {
  return on_window([](MainWindow& window) { window.show(); });
}

std::expected<void, std::string> GtkWindowPort::hide() {
  return on_window([](MainWindow& window) { window.hide(); });
}

std::expected<void, std::string> GtkWindowPort::unminimize() {
  return on_window([](MainWindow& window) { window.unminimize(); });
}

std::expected<void, std::string> GtkWindowPort::focus() {
  return on_window([](MainWindow& window) { window.focus(); });
}

std::expected<void, std::string> GtkWindowPort::emit(std::string_view event, const json::Json& payload) {
  // Fails right away when `exists()` says no. Otherwise the call does not wait, so success means
  // only that the event was queued.
  if (!exists()) return std::unexpected(std::string("janela inexistente"));
  // The name and payload are copied into the task, because this call returns before the task runs.
  run_on_gui_thread([this, name = std::string(event), payload] {
    // While the view is let go, the event has no page to reach: the next page reads the
    // program's state when it loads.
    MainWindow* window = window_.load();
    if (WebPage* page = window ? window->page() : nullptr) page->emit(name, payload);
  });
  return {};
}

std::expected<void, std::string> DesktopNotifier::notify(std::string_view title, std::string_view body) {
  return show_desktop_notification(title, body);
}

std::expected<bool, std::string> XdgAutostart::is_enabled() {
  // The entry path and the program path are worked out again on each call.
  auto entry = autostart_entry_path();
  if (!entry) return std::unexpected(entry.error());
  auto program = own_program_path();
  if (!program) return std::unexpected(program.error());
  // The entry is compared against the login path, not the running path. A program started from an
  // install root therefore counts as enabled only when its entry points through `current`.
  return autostart_enabled(*entry, login_program_path(*program));
}

std::expected<void, std::string> XdgAutostart::enable() {
  auto entry = autostart_entry_path();
  if (!entry) return std::unexpected(entry.error());
  auto program = own_program_path();
  if (!program) return std::unexpected(program.error());
  return enable_autostart(*entry, login_program_path(*program));
}

void LogindPower::set_keep_awake(bool keep_awake, Done done) {
  // The inhibitor is reached only from the GUI thread. A failure is logged and then still passed
  // on to `done`.
  auto ask = [this, keep_awake, done = std::move(done)] {
    inhibitor_.keep_awake(keep_awake, [done](std::expected<void, std::string> outcome) {
      if (!outcome)
        state::log_error("[energia] não consegui manter o computador acordado: " + outcome.error());
      done(std::move(outcome));
    });
  };
  // On the GUI thread the request is made at once, and from any other thread it is queued there.
  if (on_gui_thread())
    ask();
  else
    run_on_gui_thread(std::move(ask));
}

std::expected<void, std::string> GioOpener::open_url(std::string_view url) {
  return open_with_default_handler(url);
}

std::expected<void, std::string> GioOpener::open_file(const std::filesystem::path& file) {
  return open_file_with_default_handler(file.string());
}

}  // namespace mesalo::shell
