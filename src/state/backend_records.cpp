/*
 * Turns the recovery and station records into JSON objects and into compact text. Each serialize_*
 * function only dumps the matching *_json builder. The candidate builder nests one printer object
 * per entry of impressoras, in the vector's order.
 */
#include "state/backend_records.hpp"

#include "state/optional_json.hpp"

namespace mesalo::state {

using json::Json;

Json recovery_printer_json(const RecoveryPrinter& printer) {
  Json object = Json::object();
  object["name"] = printer.name;
  object["connection"] = printer.connection;
  object["address"] = printer.address;
  object["pracas"] = Json(printer.pracas);
  // encontrada is written as the record holds it; nothing here computes it.
  object["encontrada"] = printer.encontrada;
  return object;
}

Json recovery_candidate_json(const RecoveryCandidate& candidate) {
  Json impressoras = Json::array();
  for (const RecoveryPrinter& printer : candidate.impressoras)
    impressoras.push_back(recovery_printer_json(printer));
  Json object = Json::object();
  object["computer_id"] = candidate.computer_id;
  object["name"] = optional_text_json(candidate.name);
  object["impressoras"] = std::move(impressoras);
  return object;
}

Json praca_record_json(const PracaRecord& praca) {
  Json object = Json::object();
  object["id"] = praca.id;
  object["nome"] = praca.nome;
  object["printer_id"] = optional_text_json(praca.printer_id);
  return object;
}

// Sharing the builders above keeps the text and the Json forms identical in keys and key order.
std::string serialize_recovery_printer(const RecoveryPrinter& printer) {
  return json::dump(recovery_printer_json(printer));
}
std::string serialize_recovery_candidate(const RecoveryCandidate& candidate) {
  return json::dump(recovery_candidate_json(candidate));
}
std::string serialize_praca_record(const PracaRecord& praca) {
  return json::dump(praca_record_json(praca));
}

}  // namespace mesalo::state
