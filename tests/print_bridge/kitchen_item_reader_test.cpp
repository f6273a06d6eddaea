/*
 * Tests read_kitchen_item, which turns one joined row of the kitchen poll into a
 * tickets::KitchenItem, and collect_ids. Each case starts from full_row and applies a JSON merge
 * patch, so exactly one field changes while the rest stays valid. Rows missing a routing key yield
 * no item; other odd or missing fields fall back to defaults or to empty optionals. In a merge
 * patch, null deletes the key, so the null cases test a missing field.
 */
#include "print_bridge/kitchen_item_reader.hpp"

#include <gtest/gtest.h>

namespace mesalo::print_bridge {
namespace {

using json::Json;

// A complete row as the kitchen poll answers it.
Json full_row() {
  // Several text fields are padded with spaces so the checks show which ones are trimmed and which
  // are kept as sent.
  return Json::parse(R"({
    "id": "item-1", "quantidade": 2, "observacao": " sem cebola ", "momento_servico": "entrada",
    "venda_id": "venda-1", "printer_id": "prn-1", "enviado_em": "2026-12-13T14:05:09.123456+00:00",
    "pratos": {"nome": "Bruschetta", "praca_id": "praca-1",
               "pracas": {"nome": "Fogão", "grupo_sincronizacao": "g1"}},
    "printers": {"address": "127.0.0.1:9100", "colunas": 42},
    "vendas_itens_modificadores": [{"opcao_nome": "Extra queijo"}],
    "vendas": {"mesa": 12, "numero": 345, "origem": "garcom", "numero_comanda_fisica": " 12 ",
               "nome_comanda": "  Ana  ", "observacao": " aniversário ",
               "funcionarios": {"nome": "Rui"}}
  })");
}

TEST(KitchenItemReader, ReadsEveryFieldOfACompleteRow) {
  // Every field of the complete row is checked; the sale's name, note and physical slip number
  // come back trimmed.
  auto item = read_kitchen_item(full_row());
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->id, "item-1");
  EXPECT_EQ(item->printer_id, "prn-1");
  EXPECT_EQ(item->enviado_em, "2026-12-13T14:05:09.123456+00:00");
  EXPECT_EQ(item->nome_comanda, "Ana");
  EXPECT_EQ(item->observacao_venda, "aniversário");
  EXPECT_EQ(item->quantidade, 2);
  EXPECT_EQ(item->observacao, " sem cebola ");  // the item's own note is kept as sent
  EXPECT_EQ(item->nome, "Bruschetta");
  EXPECT_EQ(item->opcoes, std::vector<std::string>{"Extra queijo"});
  EXPECT_EQ(item->mesa, 12);
  EXPECT_EQ(item->numero, 345);
  EXPECT_EQ(item->origem, "garcom");
  EXPECT_EQ(item->numero_comanda_fisica, "12");
  EXPECT_EQ(item->funcionario, "Rui");
  EXPECT_EQ(item->venda_id, "venda-1");
  EXPECT_EQ(item->praca_id, "praca-1");
  EXPECT_EQ(item->praca_nome, "Fogão");
  EXPECT_EQ(item->grupo_sincronizacao, "g1");
  EXPECT_EQ(item->address, "127.0.0.1:9100");
  EXPECT_EQ(item->colunas, 42u);
  EXPECT_EQ(item->momento_servico, "entrada");
}

TEST(KitchenItemReader, SkipsRowsWithoutTheirRoutingKeys) {
  // Each patch breaks one key an item is routed by: a numeric id, a removed printer_id, removed
  // dish data, a non-text station id, removed printer data, and printer data given as an array
  // instead of an object.
  const char* breakers[] = {
      R"({"id": 5})",          R"({"printer_id": null})",
      R"({"pratos": null})",   R"({"pratos": {"praca_id": 7}})",
      R"({"printers": null})", R"({"printers": [{"address": "127.0.0.1"}]})",
  };
  for (const char* patch : breakers) {
    Json row = full_row();
    // merge_patch changes only the keys in the patch, so each row differs from full_row in just
    // the broken key.
    row.merge_patch(Json::parse(patch));
    EXPECT_FALSE(read_kitchen_item(row).has_value()) << patch;
  }
}

TEST(KitchenItemReader, FallsBackToDefaultsField_byField) {
  struct Case {
    const char* patch;
    std::function<void(const tickets::KitchenItem&)> check;
  };
  // Quantity keeps any integer, including 0 and negatives, but a float, a string, a value one past
  // the largest int64 or a missing key give 1. Columns keep 0 but a negative or missing value
  // gives 48. A physical slip number may be text or an integer, but blank text or a float gives
  // none.
  const Case cases[] = {
      {R"({"quantidade": 3})", [](auto& i) { EXPECT_EQ(i.quantidade, 3); }},
      {R"({"quantidade": 0})", [](auto& i) { EXPECT_EQ(i.quantidade, 0); }},
      {R"({"quantidade": -2})", [](auto& i) { EXPECT_EQ(i.quantidade, -2); }},
      {R"({"quantidade": 2.0})", [](auto& i) { EXPECT_EQ(i.quantidade, 1); }},
      {R"({"quantidade": "3"})", [](auto& i) { EXPECT_EQ(i.quantidade, 1); }},
      {R"({"quantidade": 9223372036854775808})", [](auto& i) { EXPECT_EQ(i.quantidade, 1); }},
      {R"({"quantidade": null})", [](auto& i) { EXPECT_EQ(i.quantidade, 1); }},
      {R"({"printers": {"colunas": 32}})", [](auto& i) { EXPECT_EQ(i.colunas, 32u); }},
      {R"({"printers": {"colunas": 0}})", [](auto& i) { EXPECT_EQ(i.colunas, 0u); }},
      {R"({"printers": {"colunas": -1}})", [](auto& i) { EXPECT_EQ(i.colunas, 48u); }},
      {R"({"printers": {"colunas": null}})", [](auto& i) { EXPECT_EQ(i.colunas, 48u); }},
      {R"({"vendas": {"numero_comanda_fisica": "   "}})",
       [](auto& i) { EXPECT_EQ(i.numero_comanda_fisica, std::nullopt); }},
      {R"({"vendas": {"numero_comanda_fisica": 15}})",
       [](auto& i) { EXPECT_EQ(i.numero_comanda_fisica, "15"); }},
      {R"({"vendas": {"numero_comanda_fisica": -3}})",
       [](auto& i) { EXPECT_EQ(i.numero_comanda_fisica, "-3"); }},
      {R"({"vendas": {"numero_comanda_fisica": 1.5}})",
       [](auto& i) { EXPECT_EQ(i.numero_comanda_fisica, std::nullopt); }},
      {R"({"vendas": {"nome_comanda": "   "}})", [](auto& i) { EXPECT_EQ(i.nome_comanda, std::nullopt); }},
      {R"({"vendas": {"mesa": 12.0}})", [](auto& i) { EXPECT_EQ(i.mesa, std::nullopt); }},
      {R"({"pratos": {"nome": ""}})", [](auto& i) { EXPECT_EQ(i.nome, ""); }},
      {R"({"pratos": {"nome": null}})", [](auto& i) { EXPECT_EQ(i.nome, "Item"); }},
      {R"({"pratos": {"pracas": null}})",
       [](auto& i) {
         EXPECT_EQ(i.praca_nome, "Cozinha");
         EXPECT_EQ(i.grupo_sincronizacao, std::nullopt);
       }},
      {R"({"observacao": ""})", [](auto& i) { EXPECT_EQ(i.observacao, ""); }},
      {R"({"venda_id": null})", [](auto& i) { EXPECT_EQ(i.venda_id, ""); }},
      {R"({"vendas_itens_modificadores": [{"opcao_nome": "A"}, {"opcao_nome": null}, {}, "B"]})",
       [](auto& i) { EXPECT_EQ(i.opcoes, std::vector<std::string>{"A"}); }},
      {R"({"vendas_itens_modificadores": {"opcao_nome": "A"}})",
       [](auto& i) { EXPECT_TRUE(i.opcoes.empty()); }},
  };
  for (const auto& c : cases) {
    Json row = full_row();
    row.merge_patch(Json::parse(c.patch));
    auto item = read_kitchen_item(row);
    // The patch is streamed into this assertion because the trace that would name it is only set
    // up on the next line.
    ASSERT_TRUE(item.has_value()) << c.patch;
    SCOPED_TRACE(c.patch);
    c.check(*item);
  }
}

// Removing the whole sale object still yields an item; every sale-derived field is then empty
// instead of failing the row.
TEST(KitchenItemReader, ARowWithoutItsSaleKeepsTheItemWithNoSaleFields) {
  Json row = full_row();
  row.erase("vendas");
  auto item = read_kitchen_item(row);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->mesa, std::nullopt);
  EXPECT_EQ(item->numero, std::nullopt);
  EXPECT_EQ(item->origem, std::nullopt);
  EXPECT_EQ(item->numero_comanda_fisica, std::nullopt);
  EXPECT_EQ(item->nome_comanda, std::nullopt);
  EXPECT_EQ(item->observacao_venda, std::nullopt);
  EXPECT_EQ(item->funcionario, std::nullopt);
}

TEST(CollectIds, TakesTextIdsInOrder) {
  // Only objects whose id is text are collected, in array order: a numeric id, a bare string and
  // an object without an id are skipped, and a lone object rather than an array gives nothing.
  EXPECT_EQ(collect_ids(Json::parse(R"([{"id":"a"},{"id":1},"b",{"x":"c"},{"id":"d"}])")),
            (std::vector<std::string>{"a", "d"}));
  EXPECT_TRUE(collect_ids(Json::parse(R"({"id":"a"})")).empty());
}

}  // namespace
}  // namespace mesalo::print_bridge
