/*
 * Gives the status record its names and JSON forms. problema_name maps each Problema to its
 * enumerator spelling, and problema_json wraps that string. printer_status_json builds one object
 * per printer, and bridge_status_json nests those under "printers" beside the record's other
 * fields. The serialize_* functions only dump the matching builder, so the compact text always
 * matches the Json form.
 */
#include "state/bridge_status.hpp"

#include "state/optional_json.hpp"

namespace mesalo::state {

using json::Json;

std::string_view problema_name(Problema problema) {
  switch (problema) {
    case Problema::Nenhum:
      return "Nenhum";
    case Problema::SemImpressoras:
      return "SemImpressoras";
    case Problema::DesativadoRemotamente:
      return "DesativadoRemotamente";
    case Problema::PareamentoRevogado:
      return "PareamentoRevogado";
    case Problema::SemConexao:
      return "SemConexao";
  }
  // Reached only for a value outside the five enumerators, such as a byte 7 cast to Problema; it
  // then reports "Nenhum" rather than an empty name.
  return "Nenhum";
}

Json problema_json(Problema problema) {
  return Json(std::string(problema_name(problema)));
}

Json printer_status_json(const PrinterStatus& printer) {
  Json object = Json::object();
  object["id"] = printer.id;
  object["name"] = printer.name;
  object["connection"] = printer.connection;
  object["address"] = printer.address;
  object["fila"] = printer.fila;
  object["online"] = printer.online;
  object["has_printed"] = printer.has_printed;
  object["estado"] = optional_text_json(printer.estado);
  object["pracas"] = Json(printer.pracas);
  object["last_printed_at"] = optional_text_json(printer.last_printed_at);
  object["colunas"] = printer.colunas;
  return object;
}

Json bridge_status_json(const BridgeStatus& status) {
  Json printers = Json::array();
  for (const PrinterStatus& printer : status.printers) printers.push_back(printer_status_json(printer));
  Json object = Json::object();
  object["connected"] = status.connected;
  object["problema"] = problema_json(status.problema);
  object["tenant_nome"] = optional_text_json(status.tenant_nome);
  object["printers"] = std::move(printers);
  object["last_pedido"] = optional_text_json(status.last_pedido);
  // na_fila_ao_conectar is an optional number, so it is built here rather than with
  // optional_text_json: a count of 3 becomes the JSON number 3, and absence becomes null.
  object["na_fila_ao_conectar"] =
      status.na_fila_ao_conectar ? Json(*status.na_fila_ao_conectar) : Json(nullptr);
  object["verificando"] = status.verificando;
  object["teste_painel"] = optional_text_json(status.teste_painel);
  return object;
}

std::string serialize_problema(Problema problema) {
  return json::dump(problema_json(problema));
}
std::string serialize_printer_status(const PrinterStatus& printer) {
  return json::dump(printer_status_json(printer));
}
std::string serialize_bridge_status(const BridgeStatus& status) {
  return json::dump(bridge_status_json(status));
}

}  // namespace mesalo::state
