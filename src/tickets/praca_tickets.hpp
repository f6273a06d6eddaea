#pragma once
// One kitchen ticket per sale and station, starters on a paper of their own when they come with
// other dishes, and the "finish together" lines of stations that share a synchronisation group.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tickets/kitchen_item.hpp"

namespace mesalo::tickets {

struct KitchenTicket {
  std::optional<std::int64_t> mesa;
  std::optional<std::int64_t> numero;
  std::string venda_id;
  std::string praca_id;
  std::string title;  // the station's name, or "{} · Entrada" / "{} · Principal" for a split group
  std::string address;
  std::vector<KitchenItem> items;  // never empty
  std::optional<std::string> origem;
  std::optional<std::string> numero_comanda_fisica;
  std::optional<std::string> funcionario;
  std::optional<std::string> grupo_sincronizacao;
  std::uint64_t colunas = 48;

  bool operator==(const KitchenTicket&) const = default;
};

// Ticket position in the list of build_praca_tickets -> its "Ficar pronto junto com: {}" line.
using ReadyTogetherLines = std::map<std::size_t, std::string>;

// Items whose momento_servico is exactly "entrada" / all the others; input order kept.
std::vector<KitchenItem> keep_entrada_items(const std::vector<KitchenItem>& items);
std::vector<KitchenItem> drop_entrada_items(const std::vector<KitchenItem>& items);

// Groups the batch by sale, then by station (ids compared byte by byte), splits starters from
// other dishes, and sorts the tickets stably by the earliest readable enviado_em of their items;
// tickets without a readable time go last.
std::vector<KitchenTicket> build_praca_tickets(std::vector<KitchenItem> batch);

// For each ticket with a synchronisation group, the line listing what the same sale's other
// stations of that group are making. Positions refer to `tickets` as given.
ReadyTogetherLines build_ready_together_lines(const std::vector<KitchenTicket>& tickets);

}  // namespace mesalo::tickets
