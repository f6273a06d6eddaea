#pragma once
// A command environment over fakes: recording desktop ports, the fake backend's settings, a
// private run time, in-memory spooler, USB and serial listers, and recorders for test pages and
// started order loops. AnswerBox collects a call's answers with the thread they came from.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "main/command_dispatch.hpp"
#include "main/desktop_app.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_spooler.hpp"
#include "support/fake_usb.hpp"
#include "support/pty_serial_port.hpp"
#include "support/recording_desktop.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::testing {

class AnswerBox {
 public:
  desktop::Resolver resolver() {
    return [this](desktop::Answer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    };
  }
  // The first answer, waiting for it up to 10 s; nothing when none came.
  std::optional<desktop::Answer> wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !answers_.empty(); }))
      return std::nullopt;
    return answers_.front();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  std::optional<std::thread::id> thread() const {
    std::lock_guard lock(mutex_);
    if (threads_.empty()) return std::nullopt;
    return threads_.front();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<desktop::Answer> answers_;
  std::vector<std::thread::id> threads_;
};

// "value:{compact json}" or "error:{text}", for readable comparisons.
inline std::string show(const std::optional<desktop::Answer>& answer) {
  if (!answer) return "no answer";
  if (!*answer) return "error:" + answer->error();
  return "value:" + json::dump(**answer);
}

class CommandFixture {
 public:
  CommandFixture() {
    env.print_test_page = [this](std::string_view address, const std::optional<std::string>& nome,
                                 const std::optional<std::string>& praca,
                                 std::optional<std::uint32_t> numero) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      test_pages.push_back(std::string(address) + "|" + nome.value_or("-") + "|" + praca.value_or("-") + "|" +
                           (numero ? std::to_string(*numero) : "-"));
      return {};
    };
    env.start_bridge = [this](const state::StoredPairing& pairing) {
      std::lock_guard lock(mutex);
      started_loops.push_back(pairing.token);
    };
  }

  // Dispatches and waits for the answer (when the call was handled).
  std::pair<bool, std::optional<desktop::Answer>> call(std::string name,
                                                       json::Json args = json::Json::object()) {
    AnswerBox box;
    const bool handled = desktop::dispatch_command(env, {std::move(name), std::move(args)}, box.resolver());
    if (!handled) return {false, std::nullopt};
    return {true, box.wait()};
  }

  fake::FakeBackend backend;
  ScopedAppDataDir data_dir;
  RecordingDesktop desktop;
  desktop::DesktopApp app{desktop.ports()};
  Runtime runtime{8, 8};
  FakeSpooler spooler;
  FakeUsb usb;
  ScriptedSerialPorts serial_ports;
  std::mutex mutex;
  std::vector<std::string> test_pages;
  std::vector<std::string> started_loops;
  desktop::CommandEnv env{.app = app,
                          .opener = desktop.ports().opener,
                          .power = desktop.ports().power,
                          .settings = backend.settings(),
                          .runtime = runtime,
                          .spooler = spooler,
                          .usb = usb,
                          .serial_ports = serial_ports,
                          .print_test_page = {},
                          .start_bridge = {}};
};

}  // namespace mesalo::testing
