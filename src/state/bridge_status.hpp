#pragma once
// The one shared record through which the background work tells the window and the tray how
// printing stands, and its JSON form (the answer of get_status and the "bridge-status" event).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace mesalo::state {

// The problem that blocks printing; the order is part of the record's meaning.
enum class Problema : std::uint8_t {
  Nenhum = 0,
  SemImpressoras = 1,
  DesativadoRemotamente = 2,
  PareamentoRevogado = 3,
  SemConexao = 4,
};

struct PrinterStatus {
  std::string id{};
  std::string name{};
  std::string connection{};
  std::string address{};
  std::int64_t fila = 0;  // this printer's items in "ticket_falhou"
  bool online = true;
  bool has_printed = false;
  std::optional<std::string> estado{};  // "sem_papel", "tampa_aberta" or "inacessivel"
  std::vector<std::string> pracas{};
  std::optional<std::string> last_printed_at{};
  std::uint64_t colunas = 48;
  bool operator==(const PrinterStatus&) const = default;
};

struct BridgeStatus {
  bool connected = false;
  Problema problema = Problema::Nenhum;
  std::optional<std::string> tenant_nome{};
  std::vector<PrinterStatus> printers{};
  std::optional<std::string> last_pedido{};
  std::optional<std::uint64_t> na_fila_ao_conectar{};
  bool verificando = false;
  std::optional<std::string> teste_painel{};
  bool operator==(const BridgeStatus&) const = default;
};

// The variant's name, e.g. "PareamentoRevogado".
std::string_view problema_name(Problema problema);

// JSON forms: every key present, in record order, absent optionals as null.
json::Json problema_json(Problema problema);
json::Json printer_status_json(const PrinterStatus& printer);
json::Json bridge_status_json(const BridgeStatus& status);

// The same forms as compact text.
std::string serialize_problema(Problema problema);
std::string serialize_printer_status(const PrinterStatus& printer);
std::string serialize_bridge_status(const BridgeStatus& status);

}  // namespace mesalo::state
