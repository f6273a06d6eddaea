#pragma once
// What the order loop works with, handed in so tests can give it fakes: the application, the
// backend, the printers, time, and the starter of its two child tasks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "print_bridge/shared_token.hpp"
#include "state/app_handle.hpp"
#include "support/clock.hpp"
#include "support/http_client.hpp"
#include "support/service_settings.hpp"
#include "tickets/printer_port.hpp"

namespace mesalo::print_bridge {

// What the printer monitor and the dashboard-request loop are started with.
struct ChildTaskContext {
  std::shared_ptr<const HttpClient> client;
  SharedTokenPtr token;
  std::string computer_id;
  std::optional<std::string> tenant_nome;
  std::uint64_t generation = 0;
};

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

struct BridgeServices {
  state::AppHandle& app;
  std::shared_ptr<const HttpClient> client;
  ServiceSettings settings;
  tickets::PrinterPort& printers;
  const Clock& clock;
  Sleeper& sleeper;
  MonotonicNow monotonic_now = [] { return std::chrono::steady_clock::now(); };
  // Clears a dashboard test's label 5 s later, beside the loop; empty: a detached task of the
  // shared run time.
  std::function<void(std::string label)> clear_test_label_later{};
  // Starts the printer monitor and the dashboard-request loop; does nothing until they exist.
  std::function<void(const ChildTaskContext&)> start_child_tasks = [](const ChildTaskContext&) {};
};

}  // namespace mesalo::print_bridge
