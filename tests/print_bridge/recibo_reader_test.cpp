/*
 * Checks how read_recibo turns a loosely typed sale row into a tickets::Recibo, how
 * ReciboItemCursor with next_recibo_item walks the item list one kept line at a time, and whether
 * read_receipt_job accepts a print job row. Most cases pin the fallback taken when a field is
 * missing, null or of the wrong JSON type, so each reader keeps going on bad data instead of
 * failing.
 */
#include "print_bridge/recibo_reader.hpp"

#include <gtest/gtest.h>

#include "print_bridge/receipt_job.hpp"

namespace mesalo::print_bridge {
namespace {

using json::Json;

// Of the five item rows, "cancelado" and "estornado" are dropped, but "Cancelado" with a capital
// stays, so the status match is case-sensitive. A "cortesia" line keeps its quantity but carries
// 0.0. A string preco_total reads as 0.0, and a pratos value that is not an object gives the name
// "Item". A payment with null metodo and no valor still yields an entry, {"", 0.0}.
TEST(ReciboReader, ReadsASaleRow) {
  auto recibo = read_recibo(Json::parse(R"({
    "mesa": 12, "data": "2026-12-13", "hora": "12:34:56", "subtotal": 100, "desconto": 5.5,
    "taxa_servico": 10, "total": 104.5, "nfce_status": "autorizada", "nfce_protocolo": "",
    "tenants": {"nome": "Cantina"},
    "vendas_itens": [
      {"quantidade": 2, "preco_total": 40, "status_item": "pronto", "pratos": {"nome": "Lasanha"}},
      {"quantidade": 1, "preco_total": 10, "status_item": "cortesia", "pratos": {"nome": "Café"}},
      {"quantidade": 1, "preco_total": 9, "status_item": "cancelado", "pratos": {"nome": "Suco"}},
      {"quantidade": 1, "preco_total": 9, "status_item": "estornado", "pratos": {"nome": "Suco"}},
      {"quantidade": -1, "preco_total": "12.50", "status_item": "Cancelado", "pratos": []}
    ],
    "vendas_pagamentos": [{"metodo": "pix", "valor": 50}, {"metodo": null}]
  })"));
  EXPECT_EQ(recibo.title, "Cantina");
  EXPECT_EQ(recibo.data, "2026-12-13");
  EXPECT_EQ(recibo.hora, "12:34");
  EXPECT_EQ(recibo.mesa, 12);
  EXPECT_EQ(recibo.subtotal, 100.0);
  EXPECT_EQ(recibo.desconto, 5.5);
  EXPECT_EQ(recibo.taxa_servico, 10.0);
  EXPECT_EQ(recibo.total, 104.5);
  EXPECT_EQ(recibo.nfce_status, "autorizada");
  EXPECT_EQ(recibo.nfce_protocolo, "");
  EXPECT_EQ(recibo.items,
            (std::vector<tickets::ReciboItem>{{"Lasanha", 2, 40.0}, {"Café", 1, 0.0}, {"Item", -1, 0.0}}));
  EXPECT_EQ(recibo.payments, (std::vector<tickets::ReciboPayment>{{"pix", 50.0}, {"", 0.0}}));
}

TEST(ReciboReader, TakesDefaultsForMissingOrMistypedValues) {
  struct Case {
    const char* row;
    std::function<void(const tickets::Recibo&)> check;
  };
  // Each value is read only from the matching JSON type. mesa must be an integer, so 12.0 and "12"
  // give none. subtotal must be a number, so a string gives 0.0. data is copied as given. hora
  // keeps its first five characters, so "9:05" is too short and gives empty.
  const Case cases[] = {
      {R"({})",
       [](auto& r) {
         EXPECT_EQ(r.title, "Restaurante");
         EXPECT_EQ(r.data, "");
         EXPECT_EQ(r.hora, "");
         EXPECT_EQ(r.mesa, std::nullopt);
         EXPECT_TRUE(r.items.empty());
         EXPECT_TRUE(r.payments.empty());
         EXPECT_EQ(r.total, 0.0);
         EXPECT_EQ(r.nfce_status, std::nullopt);
       }},
      {R"({"tenants": null})", [](auto& r) { EXPECT_EQ(r.title, "Restaurante"); }},
      {R"({"tenants": [{"nome": "X"}]})", [](auto& r) { EXPECT_EQ(r.title, "Restaurante"); }},
      {R"({"tenants": {"nome": ""}})", [](auto& r) { EXPECT_EQ(r.title, ""); }},
      {R"({"hora": "9:05"})", [](auto& r) { EXPECT_EQ(r.hora, ""); }},
      {R"({"hora": "12:34"})", [](auto& r) { EXPECT_EQ(r.hora, "12:34"); }},
      {R"({"hora": "1234é"})", [](auto& r) { EXPECT_EQ(r.hora, ""); }},  // the cut would split é
      {R"({"data": "13/12"})", [](auto& r) { EXPECT_EQ(r.data, "13/12"); }},
      {R"({"mesa": 12.0})", [](auto& r) { EXPECT_EQ(r.mesa, std::nullopt); }},
      {R"({"mesa": "12"})", [](auto& r) { EXPECT_EQ(r.mesa, std::nullopt); }},
      {R"({"subtotal": "10"})", [](auto& r) { EXPECT_EQ(r.subtotal, 0.0); }},
      {R"({"subtotal": 10})", [](auto& r) { EXPECT_EQ(r.subtotal, 10.0); }},
      {R"({"vendas_itens": null})", [](auto& r) { EXPECT_TRUE(r.items.empty()); }},
      {R"({"vendas_itens": [{"quantidade": 2.0}, {"quantidade": "2"}, {}]})",
       [](auto& r) {
         // quantidade given as 2.0, as "2", or left out falls back to 1. Only a JSON integer is
         // taken.
         ASSERT_EQ(r.items.size(), 3u);
         for (const auto& item : r.items) EXPECT_EQ(item.quantidade, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    c.check(read_recibo(Json::parse(c.row)));
  }
}

TEST(ReciboReader, CursorSkipsLeftOutLinesAndStopsAtTheEnd) {
  Json items =
      Json::parse(R"([{"status_item":"cancelado"},{"pratos":{"nome":"A"}},{"status_item":"estornado"}])");
  ReciboItemCursor cursor{items.begin(), items.end()};
  auto first = next_recibo_item(cursor);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "A");
  // next_recibo_item moves past left-out statuses before it returns. After "A", the trailing
  // "estornado" row is consumed, and the cursor ends at end rather than pointing at that row.
  EXPECT_FALSE(next_recibo_item(cursor).has_value());
  EXPECT_TRUE(cursor.next == cursor.end);
}

TEST(ReceiptJobReader, NeedsTextKeysAndReadsTheAttemptCount) {
  // id, venda_id and impressora_ip must all be JSON strings. A numeric id, a missing venda_id or a
  // null impressora_ip gives no job.
  EXPECT_FALSE(read_receipt_job(Json::parse(R"({"id":1,"venda_id":"v","impressora_ip":"a"})")));
  EXPECT_FALSE(read_receipt_job(Json::parse(R"({"id":"j","impressora_ip":"a"})")));
  EXPECT_FALSE(read_receipt_job(Json::parse(R"({"id":"j","venda_id":"v","impressora_ip":null})")));
  struct Case {
    const char* tentativas;
    std::int64_t expected;
  };
  // tentativas falls back to 0 unless it is a JSON integer that fits in int64. 9223372036854775808
  // is one past the largest int64, so it reads as 0, while a negative count is kept.
  const Case cases[] = {{"null", 0}, {"2.5", 0}, {"\"3\"", 0},
                        {"-2", -2},  {"4", 4},   {"9223372036854775808", 0}};
  for (const auto& c : cases) {
    auto job = read_receipt_job(
        Json::parse(std::string(R"({"id":"j","venda_id":"v","impressora_ip":"usb:04b8:0e15","tentativas":)") +
                    c.tentativas + "}"));
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->tentativas, c.expected) << c.tentativas;
    EXPECT_EQ(job->impressora_ip, "usb:04b8:0e15");
  }
}

}  // namespace
}  // namespace mesalo::print_bridge
