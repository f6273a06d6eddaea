#pragma once
// Turns the kitchen poll's answer rows into KitchenItem records.
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "tickets/kitchen_item.hpp"

namespace mesalo::print_bridge {

// Nothing when the row lacks a text `id`, `printer_id`, dish station id or printer address;
// every other field takes its default when missing or of another kind.
std::optional<tickets::KitchenItem> read_kitchen_item(const json::Json& row);

// The text `opcao_nome` members of the elements, in order; other elements are skipped.
std::vector<std::string> collect_opcao_nomes(const json::Json& elements);

// The text `id` members of the elements, in order; other elements are skipped.
std::vector<std::string> collect_ids(const json::Json& elements);

}  // namespace mesalo::print_bridge
