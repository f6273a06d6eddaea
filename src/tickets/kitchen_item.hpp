#pragma once
// One order item waiting to be printed at a kitchen station, as the order loop reads it from the
// backend (rows lacking an id, printer id, printer address or station id never become one).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mesalo::tickets {

struct KitchenItem {
  std::string id;
  std::string printer_id;
  std::optional<std::string> enviado_em;        // when the item was sent to the kitchen, as received
  std::optional<std::string> nome_comanda;      // the customer's name, trimmed, never empty
  std::optional<std::string> observacao_venda;  // the sale's note, trimmed, never empty
  std::int64_t quantidade = 1;
  std::optional<std::string> observacao;  // the item's own note, untrimmed
  std::string nome;                       // the dish's name
  std::vector<std::string> opcoes;        // the chosen add-ons, in order
  std::optional<std::int64_t> mesa;       // table number
  std::optional<std::int64_t> numero;     // order number
  std::optional<std::string> origem;
  std::optional<std::string> numero_comanda_fisica;  // the customer's physical order card
  std::optional<std::string> funcionario;            // the attendant's name
  std::string venda_id;                              // the sale; empty when the row had none
  std::string praca_id;                              // the station
  std::string praca_nome;
  std::optional<std::string> grupo_sincronizacao;  // stations of one group finish a sale together
  std::string address;                             // the station printer's address text
  std::uint64_t colunas = 48;                      // the printer's characters per line
  std::optional<std::string> momento_servico;      // "entrada" marks a starter

  bool operator==(const KitchenItem&) const = default;
};

}  // namespace mesalo::tickets
