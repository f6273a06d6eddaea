#pragma once
// A restaurant at the fake backend with one paired computer, and the dashboard-request loop's
// collaborators pointed at it, with search steps the test scripts.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "painel/backoff.hpp"
#include "painel/painel_loop.hpp"
#include "painel/painel_services.hpp"
#include "print_bridge/shared_token.hpp"
#include "print_bridge/signals.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_sleeper.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::testing {

// A gate a scripted step can wait at until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// One discovery step whose answer the test sets; counts its starts.
struct ScriptedStep {
  std::string name;
  std::string connection;
  printers::SearchStepResult answer;
  std::shared_ptr<Gate> hold;  // when set, the step waits here before answering
  std::shared_ptr<std::atomic<int>> starts = std::make_shared<std::atomic<int>>(0);

  painel::SearchStep step() const {
    return {.name = name, .connection = connection, .run = [answer = answer, hold = hold, starts = starts] {
              ++*starts;
              if (hold) hold->wait();
              return answer;
            }};
  }
};

inline printers::FoundPrinter found(std::string address, std::string label, std::string connection,
                                    std::optional<std::string> model = std::nullopt) {
  return {.address = std::move(address),
          .label = std::move(label),
          .model = std::move(model),
          .connection = std::move(connection)};
}

class PainelRestaurant {
 public:
  PainelRestaurant() {
    print_bridge::reset_signals_for_tests();
    painel::reset_painel_backoff_for_tests();
    tenant = backend.add_tenant("Cantina Boa");
    computer = backend.add_computer(tenant, "Caixa");
    token = backend.issue_token(computer.email);
  }
  ~PainelRestaurant() {
    // Steps left waiting must end before the gates and the backend go.
    for (auto& step : steps)
      if (step.hold) step.hold->open();
    runtime.reset();
    painel::reset_painel_backoff_for_tests();
    print_bridge::reset_signals_for_tests();
  }

  painel::PainelServices& services() {
    if (!services_) {
      std::vector<painel::SearchStep> made;
      for (const auto& s : steps) made.push_back(s.step());
      services_ = std::make_unique<painel::PainelServices>(painel::PainelServices{
          .client = client,
          .settings = backend.settings(),
          .clock = clock,
          .sleeper = sleeper,
          .runtime = *runtime,
          .steps = std::move(made),
          .search_deadline = std::chrono::seconds(1),
          .monotonic_now = [this] { return monotonic; },
      });
    }
    return *services_;
  }

  print_bridge::ChildTaskContext context() const {
    return {.client = client,
            .token = std::make_shared<print_bridge::SharedToken>(token),
            .computer_id = computer.computer_id,
            .tenant_nome = std::string("Cantina Boa"),
            .generation = print_bridge::BRIDGE_GENERATION.load()};
  }

  std::string add_search_request(const std::string& criado_em) {
    return backend.insert(
        "impressao_pedidos_busca",
        {{"tenant_id", tenant}, {"computer_id", computer.computer_id}, {"criado_em", criado_em}})["id"];
  }
  std::string add_found_row(const std::string& connection, const std::string& address,
                            const std::string& visto_em) {
    return backend.insert("impressoras_encontradas", {{"tenant_id", tenant},
                                                      {"computer_id", computer.computer_id},
                                                      {"connection", connection},
                                                      {"address", address},
                                                      {"nome", address},
                                                      {"visto_em", visto_em}})["id"];
  }
  std::string add_log_request(const json::Json& protocolo) {
    return backend.insert(
        "impressao_logs_pedidos",
        {{"tenant_id", tenant}, {"computer_id", computer.computer_id}, {"protocolo", protocolo}})["id"];
  }
  std::string field(const std::string& table, const std::string& id, const std::string& column) const {
    auto row = backend.row(table, id);
    if (!row) return "<no row>";
    const auto& value = (*row)[column];
    return value.is_string() ? value.get<std::string>() : value.dump();
  }

  ScopedLogFile log;
  fake::FakeBackend backend;
  std::shared_ptr<const HttpClient> client = std::make_shared<HttpClient>();
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>();
  ManualClock clock = ManualClock::at_unix_seconds(1797170820);
  RecordingSleeper sleeper;
  std::chrono::steady_clock::time_point monotonic =
      std::chrono::steady_clock::time_point(std::chrono::hours(1));
  std::string tenant;
  fake::PairedComputer computer;
  std::string token;
  // Set before the first services() call.
  std::vector<ScriptedStep> steps = {
      {.name = "rede", .connection = "network", .answer = {}, .hold = nullptr},
      {.name = "Windows", .connection = "windows", .answer = {}, .hold = nullptr},
      {.name = "serial", .connection = "serial", .answer = {}, .hold = nullptr},
  };

 private:
  std::unique_ptr<painel::PainelServices> services_;
};

}  // namespace mesalo::testing
