#pragma once
// The desktop seams that start-up, the tray, deep links and the window's commands drive. The
// desktop layer (src/shell) implements them with GTK, WebKitGTK, ayatana-appindicator,
// libnotify and GIO; tests use the recording fakes of tests/main.
//
// Threads: every port may be called from any thread (the order loop and the commands' tasks
// run on the shared run time); an implementation hands the work to the GUI thread itself and
// answers once it is done. Calls are never made with the status lock held.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace mesalo::desktop {

// The program's one window and its one tray icon.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMainTray = "main-tray";

// One entry of the tray menu, in display order. A separator has no id or text.
struct MenuEntry {
  enum class Kind { item, separator };
  Kind kind = Kind::item;
  std::string id{};
  std::string text{};
  bool enabled = true;
  bool with_app_icon = false;  // the item shows the application's icon beside its text
  bool operator==(const MenuEntry&) const = default;
};
using Menu = std::vector<MenuEntry>;

// The tray icon "main-tray". A chosen item's id goes to on_tray_menu_event (tray_menu.hpp).
class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // Builds the icon with the application's icon, the tooltip and the menu; a left click opens
  // the menu. Called once, by set-up.
  virtual std::expected<void, std::string> create(std::string_view tooltip, const Menu& menu) = 0;
  // True once create succeeded.
  virtual bool exists() const = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string_view text) = 0;
  // Replaces the whole menu; an error leaves the previous menu in place.
  virtual std::expected<void, std::string> set_menu(const Menu& menu) = 0;
};

// The window "main" and its page.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  // False before the window is created.
  virtual bool exists() const = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> focus() = 0;
  // Delivers an event to the page's listeners as {event, payload}; the payload reaches the
  // page as a JSON value, never as script text.
  virtual std::expected<void, std::string> emit(std::string_view event, const json::Json& payload) = 0;
};

// Desktop notifications.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual std::expected<void, std::string> notify(std::string_view title, std::string_view body) = 0;
};

// Start at login (an XDG autostart entry). The program only ever enables it.
class AutostartPort {
 public:
  virtual ~AutostartPort() = default;
  virtual std::expected<bool, std::string> is_enabled() = 0;
  virtual std::expected<void, std::string> enable() = 0;
};

// Keeping the computer and its display awake while the program runs.
class PowerPort {
 public:
  // The system's answer to one request: nothing, or its reason when it refused (the port has
  // logged it already).
  using Done = std::function<void(std::expected<void, std::string>)>;

  virtual ~PowerPort() = default;
  // true: keep awake from now on; false: allow sleep again. Replaces the previous request;
  // requests take effect in the order they were made. Returns without waiting for the system:
  // `done` is called exactly once, when the system has answered (on the GUI thread in the
  // program; it may be before this call returns).
  virtual void set_keep_awake(bool keep_awake, Done done) = 0;
};

// The system's default handlers, started with an argument list (never through a shell).
class OpenerPort {
 public:
  virtual ~OpenerPort() = default;
  // Opens the URL in the default web browser; the error text when the system refuses.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  // Opens a file in the default application for its type.
  virtual std::expected<void, std::string> open_file(const std::filesystem::path& file) = 0;
};

// Ending the process.
class ProcessPort {
 public:
  virtual ~ProcessPort() = default;
  // Ends the process with `code` at once: standard streams are flushed, then the process ends
  // without running static destructors or waiting for running tasks. Does not return in the
  // program (a test's fake records the code and returns).
  virtual void exit_now(int code) = 0;
};

// The real exit: fflush of the standard streams, then _exit.
ProcessPort& system_process();

// Every port the desktop code needs, all owned by the desktop layer for the process's life.
struct DesktopPorts {
  TrayPort& tray;
  WindowPort& window;
  Notifier& notifier;
  AutostartPort& autostart;
  PowerPort& power;
  OpenerPort& opener;
  ProcessPort& process;
};

}  // namespace mesalo::desktop
