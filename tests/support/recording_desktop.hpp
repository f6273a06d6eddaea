#pragma once
// Recording fakes of every desktop port, sharing one ordered journal so tests can check what
// happened and in which order ("tray.create", "window.show", "emit deep-link-pairing \"x\"",
// "power awake", ...). Each port can be told to fail. Thread-safe.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/desktop_ports.hpp"

namespace mesalo::testing {

class RecordingDesktop {
 public:
  RecordingDesktop();
  RecordingDesktop(const RecordingDesktop&) = delete;
  RecordingDesktop& operator=(const RecordingDesktop&) = delete;

  desktop::DesktopPorts ports();

  // Adds a line of the test's own (e.g. a set-up hook) to the journal.
  void note(std::string line);
  std::vector<std::string> journal() const;
  void clear_journal();

  // What the tray shows now.
  std::optional<std::string> tooltip() const;
  std::optional<desktop::Menu> menu() const;
  // The events emitted to the page: name and compact payload.
  std::vector<std::pair<std::string, std::string>> events() const;
  // Exit codes asked for.
  std::vector<int> exits() const;
  std::optional<bool> keep_awake() const;

  // Failure switches.
  void fail_tray_create(bool fail);
  void fail_tray_menu(bool fail);
  void set_window_exists(bool exists);
  // nullopt: is_enabled fails; otherwise its answer.
  void set_autostart_enabled(std::optional<bool> enabled);
  void fail_autostart_enable(bool fail);
  void fail_opener(bool fail);
  // Keeping awake is refused (as without a system bus); allowing sleep still works.
  void fail_power(bool fail);
  // Power requests wait for answer_power() (as while the system bus is slow) instead of being
  // answered at once; the state changes when a request is answered.
  void hold_power_answers(bool hold);
  std::size_t power_answers_held() const;
  // Answers the oldest request still waiting; false when none is.
  bool answer_power();

 private:
  class Tray;
  class Window;
  class Notes;
  class Autostart;
  class Power;
  class Opener;
  class Process;

  void record(std::string line);

  mutable std::mutex mutex_;
  std::vector<std::string> journal_;
  bool tray_exists_ = false;
  std::optional<std::string> tooltip_;
  std::optional<desktop::Menu> menu_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<int> exits_;
  std::optional<bool> keep_awake_;
  bool fail_tray_create_ = false;
  bool fail_tray_menu_ = false;
  bool window_exists_ = true;
  std::optional<bool> autostart_enabled_ = false;
  bool fail_autostart_enable_ = false;
  bool fail_opener_ = false;
  bool fail_power_ = false;
  bool hold_power_ = false;
  std::vector<std::pair<bool, desktop::PowerPort::Done>> power_waiting_;

  struct Parts;
  std::shared_ptr<Parts> parts_;
};

}  // namespace mesalo::testing
