/*
 * Fakes each desktop port with a small nested class that holds a reference back to one
 * RecordingDesktop, so all ports share its mutex, its journal and its state. Each port call first
 * appends a journal line through record, which takes the mutex itself, and then takes the mutex to
 * apply or refuse the change according to the failure switches. Power requests are queued, and
 * answer_power takes the oldest one, updates keep_awake_ unless the request is refused, and runs
 * its callback after releasing the mutex. ports() fills DesktopPorts from the single Parts built
 * in the constructor.
 */
#include "recording_desktop.hpp"

#include <memory>

namespace mesalo::testing {

using desktop::Menu;

class RecordingDesktop::Tray final : public desktop::TrayPort {
 public:
  explicit Tray(RecordingDesktop& d) : d_(d) {}
  std::expected<void, std::string> create(std::string_view tooltip, const Menu& menu) override {
    // record locks mutex_ itself and std::mutex is not recursive, so the journal line is written
    // before the lock is taken here; it is written even when the create then fails.
    d_.record("tray.create");
    std::lock_guard lock(d_.mutex_);
    // A refused create leaves tray_exists_, tooltip_ and menu_ as they were.
    if (d_.fail_tray_create_) return std::unexpected(std::string("tray unavailable"));
    d_.tray_exists_ = true;
    d_.tooltip_ = std::string(tooltip);
    d_.menu_ = menu;
    return {};
  }
  // Reading whether the tray exists is not journalled, so polling it leaves the journal unchanged.
  bool exists() const override {
    std::lock_guard lock(d_.mutex_);
    return d_.tray_exists_;
  }
  std::expected<void, std::string> set_tooltip(std::string_view text) override {
    d_.record("tray.tooltip " + std::string(text));
    std::lock_guard lock(d_.mutex_);
    d_.tooltip_ = std::string(text);
    return {};
  }
  std::expected<void, std::string> set_menu(const Menu& menu) override {
    d_.record("tray.menu");
    std::lock_guard lock(d_.mutex_);
    if (d_.fail_tray_menu_) return std::unexpected(std::string("menu refused"));
    d_.menu_ = menu;
    return {};
  }

 private:
  RecordingDesktop& d_;
};

class RecordingDesktop::Window final : public desktop::WindowPort {
 public:
  explicit Window(RecordingDesktop& d) : d_(d) {}
  // Answers the value set by set_window_exists, which starts as true; show, hide and the other
  // actions never change it.
  bool exists() const override {
    std::lock_guard lock(d_.mutex_);
    return d_.window_exists_;
  }
  // act only journals, so every window action succeeds and changes no state.
  std::expected<void, std::string> show() override { return act("window.show"); }
  std::expected<void, std::string> hide() override { return act("window.hide"); }
  std::expected<void, std::string> unminimize() override { return act("window.unminimize"); }
  std::expected<void, std::string> focus() override { return act("window.focus"); }
  std::expected<void, std::string> emit(std::string_view event, const json::Json& payload) override {
    // The payload is dumped once, so the journal line and the events_ entry carry the same compact
    // text.
    const std::string text = json::dump(payload);
    d_.record("emit " + std::string(event) + " " + text);
    std::lock_guard lock(d_.mutex_);
    d_.events_.emplace_back(event, text);
    return {};
  }

 private:
  std::expected<void, std::string> act(const char* line) {
    d_.record(line);
    return {};
  }
  RecordingDesktop& d_;
};

class RecordingDesktop::Notes final : public desktop::Notifier {
 public:
  explicit Notes(RecordingDesktop& d) : d_(d) {}
  std::expected<void, std::string> notify(std::string_view title, std::string_view body) override {
    // Notifications always succeed; a title "T" and body "B" journal as "notify T: B".
    d_.record("notify " + std::string(title) + ": " + std::string(body));
    return {};
  }

 private:
  RecordingDesktop& d_;
};

class RecordingDesktop::Autostart final : public desktop::AutostartPort {
 public:
  explicit Autostart(RecordingDesktop& d) : d_(d) {}
  std::expected<bool, std::string> is_enabled() override {
    d_.record("autostart.is_enabled");
    std::lock_guard lock(d_.mutex_);
    // An empty autostart_enabled_ makes is_enabled fail; it starts as false, so by default the
    // answer is "not enabled".
    if (!d_.autostart_enabled_) return std::unexpected(std::string("no autostart folder"));
    return *d_.autostart_enabled_;
  }
  std::expected<void, std::string> enable() override {
    d_.record("autostart.enable");
    std::lock_guard lock(d_.mutex_);
    // A refused enable leaves autostart_enabled_ unchanged.
    if (d_.fail_autostart_enable_) return std::unexpected(std::string("read-only folder"));
    d_.autostart_enabled_ = true;
    return {};
  }

 private:
  RecordingDesktop& d_;
};

class RecordingDesktop::Power final : public desktop::PowerPort {
 public:
  explicit Power(RecordingDesktop& d) : d_(d) {}
  void set_keep_awake(bool keep_awake, Done done) override {
    // The journal line is written when the request arrives, while keep_awake_ changes only when
    // the request is answered.
    d_.record(keep_awake ? "power awake" : "power sleep allowed");
    std::unique_lock lock(d_.mutex_);
    // The request is queued even when answers are not held, so held and immediate requests both go
    // through answer_power.
    d_.power_waiting_.push_back({keep_awake, std::move(done)});
    if (d_.hold_power_) return;
    // answer_power locks mutex_ itself, so the lock must be released first.
    lock.unlock();
    // This answers the oldest waiting request, which is not this one if requests held earlier are
    // still queued.
    d_.answer_power();
  }

 private:
  RecordingDesktop& d_;
};

class RecordingDesktop::Opener final : public desktop::OpenerPort {
 public:
  explicit Opener(RecordingDesktop& d) : d_(d) {}
  std::expected<void, std::string> open_url(std::string_view url) override {
    return open("open url " + std::string(url));
  }
  std::expected<void, std::string> open_file(const std::filesystem::path& file) override {
    return open("open file " + file.string());
  }

 private:
  std::expected<void, std::string> open(std::string line) {
    d_.record(std::move(line));
    std::lock_guard lock(d_.mutex_);
    if (d_.fail_opener_) return std::unexpected(std::string("no default application"));
    return {};
  }
  RecordingDesktop& d_;
};

class RecordingDesktop::Process final : public desktop::ProcessPort {
 public:
  explicit Process(RecordingDesktop& d) : d_(d) {}
  void exit_now(int code) override {
    d_.record("exit " + std::to_string(code));
    std::lock_guard lock(d_.mutex_);
    d_.exits_.push_back(code);
  }

 private:
  RecordingDesktop& d_;
};

// Groups one instance of each port, every one bound to the same RecordingDesktop.
struct RecordingDesktop::Parts {
  explicit Parts(RecordingDesktop& d)
      : tray(d), window(d), notifier(d), autostart(d), power(d), opener(d), process(d) {}
  Tray tray;
  Window window;
  Notes notifier;
  Autostart autostart;
  Power power;
  Opener opener;
  Process process;
};

// Parts receives *this during construction; this works because the ports only store the reference
// and use it later. Copying is deleted, so that reference cannot be left pointing at a moved-from
// object.
RecordingDesktop::RecordingDesktop() : parts_(std::make_shared<Parts>(*this)) {}

desktop::DesktopPorts RecordingDesktop::ports() {
  return desktop::DesktopPorts{.tray = parts_->tray,
                               .window = parts_->window,
                               .notifier = parts_->notifier,
                               .autostart = parts_->autostart,
                               .power = parts_->power,
                               .opener = parts_->opener,
                               .process = parts_->process};
}

void RecordingDesktop::hold_power_answers(bool hold) {
  std::lock_guard lock(mutex_);
  hold_power_ = hold;
}

std::size_t RecordingDesktop::power_answers_held() const {
  std::lock_guard lock(mutex_);
  return power_waiting_.size();
}

bool RecordingDesktop::answer_power() {
  std::unique_lock lock(mutex_);
  if (power_waiting_.empty()) return false;
  // Requests are answered first in, first out.
  auto [keep_awake, done] = std::move(power_waiting_.front());
  power_waiting_.erase(power_waiting_.begin());
  std::expected<void, std::string> outcome;
  // Only keep-awake requests can be refused; allowing sleep always succeeds. After a refusal
  // keep_awake_ keeps its earlier value.
  if (keep_awake && fail_power_)
    outcome = std::unexpected(std::string("no system bus"));
  else
    keep_awake_ = keep_awake;
  // The callback runs without the lock, so it can call back into the desktop, for example to make
  // another power request, without deadlocking on the non-recursive mutex.
  lock.unlock();
  done(std::move(outcome));
  return true;
}

void RecordingDesktop::record(std::string line) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(line));
}

// Test lines go into the same journal as the port lines, so their order against port calls is
// kept.
void RecordingDesktop::note(std::string line) {
  record(std::move(line));
}

// Returns a copy, so a test can inspect it while port calls keep appending.
std::vector<std::string> RecordingDesktop::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void RecordingDesktop::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

std::optional<std::string> RecordingDesktop::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::optional<Menu> RecordingDesktop::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

std::vector<std::pair<std::string, std::string>> RecordingDesktop::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<int> RecordingDesktop::exits() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

std::optional<bool> RecordingDesktop::keep_awake() const {
  std::lock_guard lock(mutex_);
  return keep_awake_;
}

void RecordingDesktop::fail_tray_create(bool fail) {
  std::lock_guard lock(mutex_);
  fail_tray_create_ = fail;
}
void RecordingDesktop::fail_tray_menu(bool fail) {
  std::lock_guard lock(mutex_);
  fail_tray_menu_ = fail;
}
void RecordingDesktop::set_window_exists(bool exists) {
  std::lock_guard lock(mutex_);
  window_exists_ = exists;
}
// Passing nullopt makes later is_enabled calls fail instead of answering.
void RecordingDesktop::set_autostart_enabled(std::optional<bool> enabled) {
  std::lock_guard lock(mutex_);
  autostart_enabled_ = enabled;
}
void RecordingDesktop::fail_autostart_enable(bool fail) {
  std::lock_guard lock(mutex_);
  fail_autostart_enable_ = fail;
}
void RecordingDesktop::fail_power(bool fail) {
  std::lock_guard lock(mutex_);
  fail_power_ = fail;
}

void RecordingDesktop::fail_opener(bool fail) {
  std::lock_guard lock(mutex_);
  fail_opener_ = fail;
}

}  // namespace mesalo::testing
