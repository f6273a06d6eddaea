/*
 * Reads the kitchen poll's rows into KitchenItem records, taking fields from the row and from its
 * nested sale, dish, station and printer objects. It also offers helpers that collect one named
 * text member from each element of a JSON array.
 */
#include "print_bridge/kitchen_item_reader.hpp"

#include "print_bridge/row_fields.hpp"

namespace mesalo::print_bridge {

namespace {

// A non-array gives an empty list; elements without a text member under key are skipped, and order
// is kept.
std::vector<std::string> collect_text_members(const json::Json& elements, std::string_view key) {
  std::vector<std::string> out;
  if (!elements.is_array()) return out;
  for (const auto& element : elements) {
    if (auto text = json::string_member(element, key)) out.push_back(std::move(*text));
  }
  return out;
}

// A trimmed, non-empty text, else an integer written in decimal.
std::optional<std::string> read_comanda_fisica(const json::Json& row) {
  // Example: " 12 " gives "12" and the number 12 gives "12"; a text that trims to nothing falls
  // through to the integer check.
  if (auto text = trimmed_text_at(row, {"vendas", "numero_comanda_fisica"})) return text;
  if (auto number = i64_at(row, {"vendas", "numero_comanda_fisica"})) return std::to_string(*number);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> collect_opcao_nomes(const json::Json& elements) {
  return collect_text_members(elements, "opcao_nome");
}

std::vector<std::string> collect_ids(const json::Json& elements) {
  return collect_text_members(elements, "id");
}

std::optional<tickets::KitchenItem> read_kitchen_item(const json::Json& row) {
  auto id = text_at(row, {"id"});
  auto printer_id = text_at(row, {"printer_id"});
  auto praca_id = text_at(row, {"pratos", "praca_id"});
  auto address = text_at(row, {"printers", "address"});
  // The four fields needed to route and print are required; every other field gets a default below
  // when it is missing.
  if (!id || !printer_id || !praca_id || !address) return std::nullopt;

  tickets::KitchenItem item;
  item.id = std::move(*id);
  item.printer_id = std::move(*printer_id);
  item.enviado_em = text_at(row, {"enviado_em"});
  item.nome_comanda = trimmed_text_at(row, {"vendas", "nome_comanda"});
  item.observacao_venda = trimmed_text_at(row, {"vendas", "observacao"});
  item.quantidade = i64_at(row, {"quantidade"}).value_or(1);
  item.observacao = text_at(row, {"observacao"});
  item.nome = text_at(row, {"pratos", "nome"}).value_or("Item");
  if (const json::Json* options = at_path(row, {"vendas_itens_modificadores"})) {
    item.opcoes = collect_opcao_nomes(*options);
  }
  item.mesa = i64_at(row, {"vendas", "mesa"});
  item.numero = i64_at(row, {"vendas", "numero"});
  item.origem = text_at(row, {"vendas", "origem"});
  item.numero_comanda_fisica = read_comanda_fisica(row);
  item.funcionario = text_at(row, {"vendas", "funcionarios", "nome"});
  // A missing venda_id becomes empty text, not nothing.
  item.venda_id = text_at(row, {"venda_id"}).value_or("");
  item.praca_id = std::move(*praca_id);
  item.praca_nome = text_at(row, {"pratos", "pracas", "nome"}).value_or("Cozinha");
  item.grupo_sincronizacao = text_at(row, {"pratos", "pracas", "grupo_sincronizacao"});
  item.address = std::move(*address);
  const json::Json* colunas = at_path(row, {"printers", "colunas"});
  // A missing colunas, or a value as_u64 rejects, gives 48 columns.
  item.colunas = (colunas ? json::as_u64(*colunas) : std::nullopt).value_or(48);
  item.momento_servico = text_at(row, {"momento_servico"});
  return item;
}

}  // namespace mesalo::print_bridge
