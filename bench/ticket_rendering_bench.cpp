// How long composing and handing over a paper takes, transport aside: a busy kitchen ticket, a
// long bill, and the code page conversion of a large amount of Portuguese text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tickets/bill.hpp"
#include "tickets/cp850.hpp"
#include "tickets/escpos.hpp"
#include "tickets/kitchen_ticket.hpp"
#include "tickets/praca_tickets.hpp"

namespace {

using namespace mesalo::tickets;

// Takes every write and drops it, so only the builder's own work is measured.
class DiscardingSink : public mesalo::printers::ByteSink {
 public:
  // Counts every byte handed over and reports success, so the builder's writes cost nothing beyond
  // this addition. The count keeps growing across iterations because one sink outlives the whole
  // timing loop.
  mesalo::printers::SinkResult write(std::span<const std::uint8_t> bytes) override {
    written += bytes.size();
    return {};
  }
  mesalo::printers::SinkResult flush() override { return {}; }
  std::size_t written = 0;
};

// Dish names with accented letters, so the rendered text also goes through code page conversion.
// Items pick them in turn by index modulo ten.
const std::vector<std::string> kDishes = {
    "Picanha na chapa", "Feijoada completa",   "Moqueca de peixe", "Caipirinha de limão", "Pão de queijo",
    "Bobó de camarão",  "Frango à passarinho", "Açaí na tigela",   "Pastel de feira",     "Suco de maracujá",
};

// Builds `items` items that all share one sale, one station and one table, with the long header
// fields filled in to make the ticket heavy. Quantities cycle 1, 2, 3, 4, and every third item
// gets a note: 14 of 40 items (0, 3, …, 39).
KitchenTicket busy_ticket(std::size_t items) {
  std::vector<KitchenItem> batch;
  for (std::size_t i = 0; i < items; ++i) {
    KitchenItem item;
    item.id = "item-" + std::to_string(i);
    item.venda_id = "venda-1";
    item.praca_id = "cozinha";
    item.praca_nome = "Cozinha";
    item.nome = kDishes[i % kDishes.size()];
    item.quantidade = static_cast<std::int64_t>(i % 4 + 1);
    item.opcoes = {"Sem cebola", "Ponto: ao ponto"};
    if (i % 3 == 0) item.observacao = "Cliente pediu capricho no preparo, por favor";
    item.mesa = 14;
    item.numero = 231;
    item.nome_comanda = "Maria Clara Souza";
    item.observacao_venda = "Aniversário na mesa; trazer a sobremesa só depois do café, com velas.";
    item.funcionario = "João";
    item.enviado_em = "2025-03-05T16:50:00.123456+00:00";
    item.colunas = 48;
    batch.push_back(std::move(item));
  }
  // Only the first ticket the split returns is kept and timed.
  return build_praca_tickets(std::move(batch)).front();
}

void BM_KitchenTicket40Items(benchmark::State& state) {
  const KitchenTicket ticket = busy_ticket(40);
  const std::optional<std::string> extra = "Ficar pronto junto com: 2x Caipirinha (Bar)";
  DiscardingSink sink;
  // A new builder is made on each pass so no state carries over between iterations; only the sink
  // is shared.
  for (auto _ : state) {
    EscPosBuilder printer(sink);
    auto composed = compose_kitchen_ticket(printer, ticket, ticket.items, extra, 1741194420);
    auto printed = printer.print_and_cut();
    // Keeps the compiler from discarding the results, since nothing else reads them.
    benchmark::DoNotOptimize(composed);
    benchmark::DoNotOptimize(printed);
  }
  // Divides the sink's running total by the number of iterations, giving the bytes one ticket
  // produces.
  state.counters["bytes"] = static_cast<double>(sink.written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KitchenTicket40Items);

void BM_Bill60Lines(benchmark::State& state) {
  Recibo recibo;
  recibo.title = "Cantina Dona Célia";
  recibo.data = "2025-03-05";
  recibo.hora = "14:07";
  recibo.mesa = 7;
  for (std::size_t i = 0; i < 60; ++i) {
    recibo.items.push_back({kDishes[i % kDishes.size()], static_cast<std::int64_t>(i % 3 + 1),
                            12.5 * static_cast<double>(i + 1)});
  }
  recibo.payments = {{"Pix", 500}, {"Cartão de crédito", 1786.25}};
  recibo.subtotal = 2286.25;
  recibo.taxa_servico = 228.63;
  recibo.total = 2514.88;
  recibo.nfce_status = "autorizada";
  recibo.nfce_protocolo = "135250000123456";
  DiscardingSink sink;
  for (auto _ : state) {
    EscPosBuilder printer(sink);
    auto composed = compose_recibo(printer, recibo);
    auto printed = printer.print_and_cut();
    benchmark::DoNotOptimize(composed);
    benchmark::DoNotOptimize(printed);
  }
}
BENCHMARK(BM_Bill60Lines);

void BM_EncodeCp850OneMegabyte(benchmark::State& state) {
  // Mixes accented letters with dashes, curly quotes, an ellipsis and an emoji, so the encoder
  // meets multi-byte UTF-8 sequences of several lengths.
  const std::string sample =
      "Atenção: 2x Picanha à moda da casa — sem cebola, com farofa… “capricha”! Ação, coração, "
      "pão, maçã, açúcar, óleo, Árvore, ÍNDIO, café ☕ ";
  std::string text;
  while (text.size() < (1u << 20)) text += sample;
  for (auto _ : state) {
    auto bytes = encode_cp850(text);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Lets the library report throughput in bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_EncodeCp850OneMegabyte);

}  // namespace

BENCHMARK_MAIN();
