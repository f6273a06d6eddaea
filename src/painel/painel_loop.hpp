#pragma once
// The dashboard-request loop: every 8 seconds it looks for this computer's printer searches
// and, every 4th cycle, its requests for the diagnostic log, until a newer order loop takes
// over.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "painel/painel_services.hpp"
#include "painel/printer_search.hpp"
#include "print_bridge/bridge_services.hpp"

namespace mesalo::painel {

inline constexpr std::uint32_t kLogStageEvery = 4;

class PainelLoop {
 public:
  PainelLoop(PainelServices& services, print_bridge::ChildTaskContext context);

  // One cycle; false when the order loop that started this one has been replaced.
  bool run_cycle();

  std::uint32_t cycles() const { return cycle_; }
  const std::optional<std::string>& tenant_id() const { return tenant_id_; }

 private:
  PainelServices& services_;
  print_bridge::ChildTaskContext context_;
  std::optional<std::string> tenant_id_;
  std::uint32_t cycle_ = 0;
  RunningSteps running_steps_;
};

// Runs cycles 8 seconds apart until run_cycle answers false.
void run_painel_loop(PainelServices& services, print_bridge::ChildTaskContext context);

}  // namespace mesalo::painel
