#pragma once
// What the dashboard-request loop works with, handed in so tests can give it fakes.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printers/found_printer.hpp"
#include "support/clock.hpp"
#include "support/http_client.hpp"
#include "support/runtime.hpp"
#include "support/service_settings.hpp"

namespace mesalo::painel {

// One discovery step of a printer search: "rede", "Windows" or "serial", the connection kind of
// the printers it finds, and its body (run as a task of its own; it may block).
struct SearchStep {
  std::string name;
  std::string connection;
  std::function<printers::SearchStepResult()> run;
};

inline constexpr std::chrono::seconds kSearchDeadline{20};
inline constexpr std::chrono::seconds kPainelCycleSleep{8};

struct PainelServices {
  std::shared_ptr<const HttpClient> client;
  ServiceSettings settings;
  const Clock& clock;
  Sleeper& sleeper;
  Runtime& runtime;
  // In the order of the search: "rede", "Windows", "serial".
  std::vector<SearchStep> steps;
  std::chrono::milliseconds search_deadline = kSearchDeadline;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
    return std::chrono::steady_clock::now();
  };
};

}  // namespace mesalo::painel
