#pragma once
// The desktop ports on Linux: tray (application indicator), window (GTK + WebKitGTK),
// notifications (libnotify), start at login (XDG autostart entry), power (logind inhibitor)
// and the opener (GIO). Tray and window calls from other threads run on the GUI thread and are
// waited for; emitting an event and a keep-awake request are queued.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "main/desktop_ports.hpp"
#include "shell/main_window.hpp"
#include "shell/sleep_inhibitor.hpp"
#include "shell/tray_indicator.hpp"

namespace mesalo::shell {

class IndicatorTray final : public desktop::TrayPort {
 public:
  // `icon_folder` holds the icon file; `chosen` gets each chosen item's id on the GUI thread.
  IndicatorTray(std::filesystem::path icon_folder, TrayIndicator::Chosen chosen);
  std::expected<void, std::string> create(std::string_view tooltip, const desktop::Menu& menu) override;
  bool exists() const override;
  std::expected<void, std::string> set_tooltip(std::string_view text) override;
  std::expected<void, std::string> set_menu(const desktop::Menu& menu) override;

 private:
  std::filesystem::path icon_folder_;
  TrayIndicator::Chosen chosen_;
  std::unique_ptr<TrayIndicator> indicator_;  // GUI thread only
  std::atomic<bool> exists_{false};
};

class GtkWindowPort final : public desktop::WindowPort {
 public:
  // The window is attached once it is created (GUI thread).
  void attach(MainWindow* window) { window_.store(window); }
  bool exists() const override { return window_.load() != nullptr; }
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> unminimize() override;
  std::expected<void, std::string> focus() override;
  std::expected<void, std::string> emit(std::string_view event, const json::Json& payload) override;

 private:
  std::expected<void, std::string> on_window(std::function<void(MainWindow&)> action);
  std::atomic<MainWindow*> window_{nullptr};
};

class DesktopNotifier final : public desktop::Notifier {
 public:
  std::expected<void, std::string> notify(std::string_view title, std::string_view body) override;
};

// Enabled means: the entry starts this program (through `current` when it runs from an install
// root); enabling writes or rewrites the entry so.
class XdgAutostart final : public desktop::AutostartPort {
 public:
  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
};

// Requests made off the GUI thread are handed to it; answers come from it.
class LogindPower final : public desktop::PowerPort {
 public:
  void set_keep_awake(bool keep_awake, Done done) override;

 private:
  SleepInhibitor inhibitor_;  // GUI thread only
};

class GioOpener final : public desktop::OpenerPort {
 public:
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_file(const std::filesystem::path& file) override;
};

}  // namespace mesalo::shell
