#pragma once
// Records this program builds from backend rows and answers to the window: a printer offered
// for recovery, a computer offered for recovery, an active station.
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace mesalo::state {

struct RecoveryPrinter {
  std::string name{};
  std::string connection{};
  std::string address{};
  std::vector<std::string> pracas{};
  bool encontrada = false;  // set by the recovery code after its device check
  bool operator==(const RecoveryPrinter&) const = default;
};

struct RecoveryCandidate {
  std::string computer_id{};
  std::optional<std::string> name{};
  std::vector<RecoveryPrinter> impressoras{};
  bool operator==(const RecoveryCandidate&) const = default;
};

struct PracaRecord {
  std::string id{};
  std::string nome{};
  std::optional<std::string> printer_id{};
  bool operator==(const PracaRecord&) const = default;
};

// JSON forms: every key present, in record order, absent optionals as null.
json::Json recovery_printer_json(const RecoveryPrinter& printer);
json::Json recovery_candidate_json(const RecoveryCandidate& candidate);
json::Json praca_record_json(const PracaRecord& praca);

std::string serialize_recovery_printer(const RecoveryPrinter& printer);
std::string serialize_recovery_candidate(const RecoveryCandidate& candidate);
std::string serialize_praca_record(const PracaRecord& praca);

}  // namespace mesalo::state
