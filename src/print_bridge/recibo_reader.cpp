/*
 * Reads one sale row into a tickets::Recibo: the header texts, the item lines, the payments and
 * the totals, each with a fixed default when it is absent or of another type. Items pass through
 * ReciboItemCursor, which skips cancelled and reversed lines. collect_recibo_itens and any caller
 * stepping one item at a time therefore see the same billable lines.
 */
#include "print_bridge/recibo_reader.hpp"

#include "print_bridge/row_fields.hpp"
#include "support/text.hpp"

namespace mesalo::print_bridge {

namespace {

// The first five bytes of the time (12:34:56 gives 12:34), or nothing when the text is shorter
// or the cut would split a character.
std::string cut_hora(const std::optional<std::string>& hora) {
  // is_char_boundary ensures byte 5 starts a character; "12:34:56" gives "12:34", while "9:05" is
  // too short and gives an empty text.
  if (!hora || hora->size() < 5 || !text::is_char_boundary(*hora, 5)) return {};
  return hora->substr(0, 5);
}

}  // namespace

std::optional<tickets::ReciboItem> next_recibo_item(ReciboItemCursor& cursor) {
  while (cursor.next != cursor.end) {
    // The cursor moves before the status test, so each skipped element is consumed and the next
    // call never sees it again.
    const json::Json& element = *cursor.next++;
    auto status = text_at(element, {"status_item"});
    // A line with no text `status_item` compares unequal to both words and is billed.
    if (status == "cancelado" || status == "estornado") continue;
    tickets::ReciboItem item;
    item.name = text_at(element, {"pratos", "nome"}).value_or("Item");
    item.quantidade = i64_at(element, {"quantidade"}).value_or(1);
    // A courtesy line keeps its name and quantity but bills 0.0, whatever its `preco_total` says.
    item.preco_total = status == "cortesia" ? 0.0 : number_at(element, {"preco_total"}).value_or(0.0);
    return item;
  }
  return std::nullopt;
}

std::vector<tickets::ReciboItem> collect_recibo_itens(const json::Json& elements) {
  std::vector<tickets::ReciboItem> out;
  // A value that is not an array, such as null or an object, yields no items rather than being
  // walked.
  if (!elements.is_array()) return out;
  ReciboItemCursor cursor{elements.begin(), elements.end()};
  while (auto item = next_recibo_item(cursor)) out.push_back(std::move(*item));
  return out;
}

std::vector<tickets::ReciboPayment> collect_pagamentos(const json::Json& elements) {
  std::vector<tickets::ReciboPayment> out;
  if (!elements.is_array()) return out;
  for (const auto& element : elements) {
    // No payment element is skipped: a missing `metodo` becomes an empty text and a missing
    // `valor` becomes 0.0.
    out.push_back({.metodo = text_at(element, {"metodo"}).value_or(""),
                   .valor = number_at(element, {"valor"}).value_or(0.0)});
  }
  return out;
}

tickets::Recibo read_recibo(const json::Json& sale) {
  tickets::Recibo recibo;
  recibo.title = text_at(sale, {"tenants", "nome"}).value_or("Restaurante");
  recibo.data = text_at(sale, {"data"}).value_or("");
  recibo.hora = cut_hora(text_at(sale, {"hora"}));
  // The table number stays nothing when it is absent or not an integer; it gets no default.
  recibo.mesa = i64_at(sale, {"mesa"});
  if (const json::Json* items = at_path(sale, {"vendas_itens"})) recibo.items = collect_recibo_itens(*items);
  if (const json::Json* payments = at_path(sale, {"vendas_pagamentos"}))
    recibo.payments = collect_pagamentos(*payments);
  recibo.subtotal = number_at(sale, {"subtotal"}).value_or(0.0);
  recibo.desconto = number_at(sale, {"desconto"}).value_or(0.0);
  recibo.taxa_servico = number_at(sale, {"taxa_servico"}).value_or(0.0);
  recibo.total = number_at(sale, {"total"}).value_or(0.0);
  // Both NFC-e fields stay nothing, not an empty text, when the row lacks them.
  recibo.nfce_status = text_at(sale, {"nfce_status"});
  recibo.nfce_protocolo = text_at(sale, {"nfce_protocolo"});
  return recibo;
}

}  // namespace mesalo::print_bridge
