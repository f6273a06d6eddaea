/*
 * Turns a batch of order items into kitchen tickets and their ready-together lines.
 * build_praca_tickets moves the items into ordered maps keyed by venda_id, then praca_id. It makes
 * one ticket per group, or two when a group mixes starters with other dishes, then reorders the
 * tickets by earliest send time. build_ready_together_lines reads that finished list and keys each
 * line by ticket position.
 */
#include "tickets/praca_tickets.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tickets/timestamp.hpp"

namespace mesalo::tickets {

namespace {

constexpr std::string_view kStarter = "entrada";

bool is_starter(const KitchenItem& item) {
  // Only an exact, case-sensitive "entrada" counts; an absent momento_servico makes the item a
  // main dish.
  return item.momento_servico && *item.momento_servico == kStarter;
}

// Every header field, including address and colunas, comes from the group's first item. Only title
// and items differ between a split group's two tickets.
KitchenTicket ticket_from(const KitchenItem& first, std::string title, std::vector<KitchenItem> items) {
  return KitchenTicket{
      .mesa = first.mesa,
      .numero = first.numero,
      .venda_id = first.venda_id,
      .praca_id = first.praca_id,
      .title = std::move(title),
      .address = first.address,
      .items = std::move(items),
      .origem = first.origem,
      .numero_comanda_fisica = first.numero_comanda_fisica,
      .funcionario = first.funcionario,
      .grupo_sincronizacao = first.grupo_sincronizacao,
      .colunas = first.colunas,
  };
}

// The earliest readable send time of the ticket's items.
std::optional<std::int64_t> earliest_sent(const KitchenTicket& ticket) {
  std::optional<std::int64_t> earliest;
  for (const KitchenItem& item : ticket.items) {
    if (!item.enviado_em) continue;
    const auto sent = parse_iso8601_timestamp(*item.enviado_em);
    // Items without enviado_em, or with an unreadable one, are skipped; if none is readable the
    // result is nullopt.
    if (sent && (!earliest || *sent < *earliest)) earliest = sent;
  }
  return earliest;
}

// One other station's contribution to a ready-together line.
struct StationEntry {
  std::string name;
  std::vector<std::string> item_texts;
};

// "{items} ({station})" per station, in station key order, joined with "; ".
std::string join_praca_item_texts(const std::map<std::string, StationEntry>& stations) {
  std::string joined;
  for (const auto& [key, entry] : stations) {
    if (!joined.empty()) joined += "; ";
    joined += fmt::format("{} ({})", fmt::join(entry.item_texts, ", "), entry.name);
  }
  return joined;
}

}  // namespace

std::vector<KitchenItem> keep_entrada_items(const std::vector<KitchenItem>& items) {
  std::vector<KitchenItem> kept;
  std::copy_if(items.begin(), items.end(), std::back_inserter(kept), is_starter);
  return kept;
}

std::vector<KitchenItem> drop_entrada_items(const std::vector<KitchenItem>& items) {
  std::vector<KitchenItem> kept;
  std::copy_if(items.begin(), items.end(), std::back_inserter(kept),
               [](const KitchenItem& item) { return !is_starter(item); });
  return kept;
}

std::vector<KitchenTicket> build_praca_tickets(std::vector<KitchenItem> batch) {
  std::map<std::string, std::map<std::string, std::vector<KitchenItem>>> by_sale;
  for (KitchenItem& item : batch) {
    // The ordered maps give, before sorting, sale-id order and then station-id order. Every group
    // gets at least one item, so front() below has an element.
    auto& station_items = by_sale[item.venda_id][item.praca_id];
    station_items.push_back(std::move(item));
  }

  std::vector<KitchenTicket> tickets;
  for (auto& [sale, stations] : by_sale) {
    for (auto& [station, items] : stations) {
      const KitchenItem& first = items.front();
      auto starters = keep_entrada_items(items);
      auto mains = drop_entrada_items(items);
      // E.g. a grill group with one entrada and two other items yields "Grill · Entrada" holding
      // one item, followed by "Grill · Principal" holding two. A group of only starters or only
      // mains keeps the station's plain name.
      if (!starters.empty() && !mains.empty()) {
        tickets.push_back(
            ticket_from(first, fmt::format("{} · Entrada", first.praca_nome), std::move(starters)));
        tickets.push_back(
            ticket_from(first, fmt::format("{} · Principal", first.praca_nome), std::move(mains)));
      } else {
        tickets.push_back(ticket_from(first, first.praca_nome, std::move(items)));
      }
    }
  }

  // Tickets with a readable send time first, earliest first; the rest keep their order at the end.
  std::vector<std::pair<std::optional<std::int64_t>, std::size_t>> keys;
  keys.reserve(tickets.size());
  for (std::size_t i = 0; i < tickets.size(); ++i) keys.emplace_back(earliest_sent(tickets[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    // Two absent times compare equal, so stable_sort keeps their build order. E.g. times {none,
    // 100, 50} come out as 50, 100, none.
    return a.first.has_value() && *a.first < *b.first;
  });
  std::vector<KitchenTicket> sorted;
  sorted.reserve(tickets.size());
  for (const auto& [time, index] : keys) sorted.push_back(std::move(tickets[index]));
  return sorted;
}

ReadyTogetherLines build_ready_together_lines(const std::vector<KitchenTicket>& tickets) {
  ReadyTogetherLines lines;
  for (std::size_t t = 0; t < tickets.size(); ++t) {
    const KitchenTicket& ticket = tickets[t];
    if (!ticket.grupo_sincronizacao) continue;
    std::map<std::string, StationEntry> stations;
    for (std::size_t c = 0; c < tickets.size(); ++c) {
      const KitchenTicket& other = tickets[c];
      // Skips the ticket itself, other sales, its own station's other papers, and any ticket whose
      // group differs, including one with no group.
      if (c == t || other.venda_id != ticket.venda_id || other.praca_id == ticket.praca_id ||
          other.grupo_sincronizacao != ticket.grupo_sincronizacao) {
        continue;
      }
      // Tickets of the same other station, such as its Entrada and Principal papers, merge under
      // one entry keyed by praca_id. The entry is named after the first such ticket's first item.
      auto [entry, created] = stations.try_emplace(other.praca_id);
      if (created) entry->second.name = other.items.empty() ? std::string{} : other.items.front().praca_nome;
      for (const KitchenItem& item : other.items) {
        entry->second.item_texts.push_back(fmt::format("{}x {}", item.quantidade, item.nome));
      }
    }
    // E.g. a grill ticket sharing a group with a bar ticket of 2x Caipirinha gets "Ficar pronto
    // junto com: 2x Caipirinha (Bar)". A ticket whose group has no other station gets no entry.
    if (!stations.empty())
      lines.emplace(t, fmt::format("Ficar pronto junto com: {}", join_praca_item_texts(stations)));
  }
  return lines;
}

}  // namespace mesalo::tickets
