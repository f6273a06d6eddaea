#pragma once
// The dashboard's printer search: every pending search request of this computer is claimed at
// once, the discovery steps run side by side under one deadline, the printers found are saved,
// the rows this search did not see again are dropped, and the requests are closed.
#include <optional>
#include <string>
#include <vector>

#include "painel/painel_services.hpp"
#include "support/json.hpp"

namespace mesalo::painel {

// The `id` texts of the rows, in order; rows without one are skipped.
std::vector<std::string> collect_busca_ids(const json::Json& rows);

json::Json build_impressora_encontrada_row(const printers::FoundPrinter& found, std::string_view tenant_id,
                                           std::string_view computer_id);

// The first of each (connection, address), in order: one statement may not upsert a row twice.
std::vector<printers::FoundPrinter> distinct_found_printers(std::vector<printers::FoundPrinter> found);

// The steps of earlier searches that missed their deadline and may still be running; one of them
// is not started again until it has ended.
class RunningSteps {
 public:
  bool still_running(std::size_t step) const;
  void keep(std::size_t step, TaskHandle<printers::SearchStepResult> task);

 private:
  std::vector<std::optional<TaskHandle<printers::SearchStepResult>>> tasks_;
};

struct SearchContext {
  const std::string& token;
  const std::string& tenant_id;
  const std::string& computer_id;
};

// One pass of the search stage (nothing is sent while its table is muted).
void run_search_stage(PainelServices& services, RunningSteps& running, const SearchContext& context);

}  // namespace mesalo::painel
