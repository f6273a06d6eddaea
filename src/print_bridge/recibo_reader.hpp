#pragma once
// Builds the bill record from one sale row. Reading never fails: missing or mistyped values
// take their defaults, and cancelled or reversed lines are left out.
#include <optional>
#include <vector>

#include "support/json.hpp"
#include "tickets/recibo.hpp"

namespace mesalo::print_bridge {

tickets::Recibo read_recibo(const json::Json& sale);

// A cursor over the sale's item elements.
struct ReciboItemCursor {
  json::Json::const_iterator next;
  json::Json::const_iterator end;
};

// The next billable line, moving the cursor past it and past every element left out.
std::optional<tickets::ReciboItem> next_recibo_item(ReciboItemCursor& cursor);
std::vector<tickets::ReciboItem> collect_recibo_itens(const json::Json& elements);
std::vector<tickets::ReciboPayment> collect_pagamentos(const json::Json& elements);

}  // namespace mesalo::print_bridge
