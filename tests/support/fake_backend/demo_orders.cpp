/*
 * Drives the demo's seeded restaurant through a FakeBackend. A reaction hooked onto the backend's
 * request handling inserts one printer per computer after that computer's first answered printers
 * read and points every seeded station at it. Two helpers insert sales with their items straight
 * into the tables. Both helpers draw table numbers from one counter in this file, and each sale
 * number is 100 plus its table number. make_kitchen_order only succeeds once the first station has
 * a printer, because its items copy each station's printer_id.
 */
#include "support/fake_backend/demo_orders.hpp"

#include <ctime>

#include <fmt/format.h>

namespace mesalo::fake {
namespace {

// Process-wide and never reset: the first order or bill of a run gets table 1, the next one 2, and
// so on across both helpers.
std::int64_t next_table = 1;

// Current UTC time to the whole second with a fixed +00:00 offset, in the form
// YYYY-MM-DDTHH:MM:SS+00:00; make_bill relies on these fixed character positions.
std::string iso_now() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

void tie_printer_after_first_printer_read(FakeBackend& backend, const SeededRestaurant& seeded,
                                          std::string address,
                                          std::function<void(const std::string&)> announce) {
  // seeded is captured by reference, so it must outlive the reaction; address and announce are
  // moved into the closure.
  backend.set_after_request([&seeded, address = std::move(address), announce = std::move(announce)](
                                const JournalEntry& request, int status, Database& db) {
    // The reaction runs after every routed request; only a successful read of printers goes on,
    // and the query then tells which computer asked.
    if (request.method != "GET" || request.path != "/rest/v1/printers" || status != 200) return;
    for (const Json& computer : db.rows("computers")) {
      if (computer["tenant_id"] != seeded.tenant_id) continue;
      const std::string id = computer["id"];
      // The computer is recognised by the raw query text containing "computer_id=eq." followed by
      // its id, so a query that writes this filter differently is not recognised.
      if (request.query.find("computer_id=eq." + id) == std::string::npos) continue;
      for (const Json& printer : db.rows("printers")) {
        // A printer already tied to this computer means an earlier read did the work, so each
        // computer gets at most one printer from this hook.
        if (printer["computer_id"] == id) return;
      }
      // insert_row skips row security and fills defaults, which gives the new printer the id used
      // below; it throws std::invalid_argument on a bad row.
      Json printer = db.insert_row("printers", {{"tenant_id", seeded.tenant_id},
                                                {"computer_id", id},
                                                {"name", "Impressora virtual"},
                                                {"connection", "network"},
                                                {"address", address},
                                                {"colunas", 48}});
      // Every seeded station is pointed at this printer, replacing the printer of any computer
      // paired before; a station id with no row is skipped.
      for (const std::string& praca : seeded.praca_ids) {
        if (Json* row = db.find("pracas", praca)) (*row)["printer_id"] = printer["id"];
      }
      // A computer row without a name announces an empty string.
      announce(computer.value("name", ""));
      // Stops at the first computer whose id the query names.
      return;
    }
  });
}

std::expected<std::int64_t, std::string> make_kitchen_order(FakeBackend& backend,
                                                            const SeededRestaurant& seeded) {
  // front() requires at least one seeded station.
  auto praca = backend.row("pracas", seeded.praca_ids.front());
  // The first station's printer_id is the sign that pairing has happened; a null or missing value
  // means no printer yet.
  if (!praca || !(*praca)["printer_id"].is_string()) {
    return std::unexpected(std::string("nenhum computador pareado com impressora ainda"));
  }
  // The counter moves only after the printer check passes, so a refused order uses no table
  // number.
  std::int64_t mesa = next_table++;
  std::string venda = backend.insert("vendas", {{"tenant_id", seeded.tenant_id},
                                                {"mesa", mesa},
                                                {"numero", 100 + mesa},
                                                {"origem", "garcom"},
                                                {"funcionario_id", seeded.funcionario_id}})["id"];
  // At most two items, dish i at station i, with quantities 1 and 2; station i must exist for
  // every such i, because its row is dereferenced unchecked.
  for (std::size_t i = 0; i < 2 && i < seeded.prato_ids.size(); ++i) {
    auto station = backend.row("pracas", seeded.praca_ids[i]);
    backend.insert("vendas_itens", {{"tenant_id", seeded.tenant_id},
                                    {"venda_id", venda},
                                    {"prato_id", seeded.prato_ids[i]},
                                    {"printer_id", (*station)["printer_id"]},
                                    {"quantidade", static_cast<std::int64_t>(i + 1)},
                                    {"enviado_cozinha", true},
                                    {"enviado_em", iso_now()}});
  }
  return mesa;
}

// Fixed amounts: items of 78.0 and 18.0 make the 96.0 subtotal, 10% service adds 9.6, and the
// 105.6 total is matched by one pix payment.
std::int64_t make_bill(FakeBackend& backend, const SeededRestaurant& seeded, const std::string& address) {
  std::int64_t mesa = next_table++;
  // Characters 0 to 9 of iso_now are the date (YYYY-MM-DD), and characters 11 to 18 are the time
  // (HH:MM:SS).
  std::string today = iso_now().substr(0, 10);
  std::string hora = iso_now().substr(11, 8);
  std::string venda = backend.insert("vendas", {{"tenant_id", seeded.tenant_id},
                                                {"mesa", mesa},
                                                {"numero", 100 + mesa},
                                                {"origem", "garcom"},
                                                {"status", "fechada"},
                                                {"funcionario_id", seeded.funcionario_id},
                                                {"data", today},
                                                {"hora", hora},
                                                {"subtotal", 96.0},
                                                {"desconto", 0},
                                                {"taxa_servico", 9.6},
                                                {"total", 105.6}})["id"];
  // Indexes prato_ids 0 and 1 unchecked, so at least two dishes must be seeded.
  backend.insert("vendas_itens", {{"tenant_id", seeded.tenant_id},
                                  {"venda_id", venda},
                                  {"prato_id", seeded.prato_ids[0]},
                                  {"quantidade", 2},
                                  {"preco_total", 78.0}});
  backend.insert("vendas_itens", {{"tenant_id", seeded.tenant_id},
                                  {"venda_id", venda},
                                  {"prato_id", seeded.prato_ids[1]},
                                  {"quantidade", 1},
                                  {"preco_total", 18.0}});
  backend.insert("vendas_pagamentos",
                 {{"tenant_id", seeded.tenant_id}, {"venda_id", venda}, {"metodo", "pix"}, {"valor", 105.6}});
  // The print queue entry names its printer by network address, not by a printer row.
  backend.insert("fila_impressao",
                 {{"tenant_id", seeded.tenant_id}, {"venda_id", venda}, {"impressora_ip", address}});
  return mesa;
}

}  // namespace mesalo::fake
