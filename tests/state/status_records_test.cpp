/*
 * Tests that the status and record serializers write compact JSON with a fixed key order, nullopt
 * as null, Problema as its enumerator name in quotes, escaped quotes, and non-ASCII text as raw
 * UTF-8. The expected texts are the exact strings sent out, so any change in key order or spacing
 * fails here.
 */
#include <gtest/gtest.h>

#include "state/backend_records.hpp"
#include "state/bridge_status.hpp"

namespace mesalo::state {
namespace {

TEST(BridgeStatusJson, InitialRecord) {
  // A default BridgeStatus is disconnected with problema Nenhum, an empty printer list,
  // verificando false and every optional member null.
  EXPECT_EQ(serialize_bridge_status(BridgeStatus{}),
            R"({"connected":false,"problema":"Nenhum","tenant_nome":null,"printers":[],"last_pedido":null,)"
            R"("na_fila_ao_conectar":null,"verificando":false,"teste_painel":null})");
}

TEST(BridgeStatusJson, FilledRecordWithPrinters) {
  BridgeStatus status;
  status.connected = true;
  status.problema = Problema::SemConexao;
  status.tenant_nome = "Cantina \"Boa\"";
  status.last_pedido = "Mesa 7 → Feijoada";
  // 18,446,744,073,709,551,615 is 2^64 − 1, the largest value the field holds, and it must be
  // written in full digits rather than rounded as a floating-point number would be.
  status.na_fila_ao_conectar = 18'446'744'073'709'551'615u;
  status.verificando = true;
  status.teste_painel = "praça Bar";
  // bar shows the PrinterStatus defaults in the output: fila 0, online true, has_printed false, no
  // estado, no stations, no time stamp and colunas 48. kitchen shows that a negative fila is
  // written as it is.
  PrinterStatus bar{.id = "p1", .name = "Bar", .connection = "network", .address = "127.0.0.1:9100"};
  PrinterStatus kitchen{.id = "p2",
                        .name = "Cozinha",
                        .connection = "usb",
                        .address = "usb:0416:5011",
                        .fila = -3,
                        .online = false,
                        .has_printed = true,
                        .estado = "sem_papel",
                        .pracas = {"Grelha", "Saladas"},
                        .last_printed_at = "2025-03-04T12:05:09+00:00",
                        .colunas = 32};
  status.printers = {bar, kitchen};
  EXPECT_EQ(
      serialize_bridge_status(status),
      R"({"connected":true,"problema":"SemConexao","tenant_nome":"Cantina \"Boa\"","printers":[)"
      R"({"id":"p1","name":"Bar","connection":"network","address":"127.0.0.1:9100","fila":0,"online":true,)"
      R"("has_printed":false,"estado":null,"pracas":[],"last_printed_at":null,"colunas":48},)"
      R"({"id":"p2","name":"Cozinha","connection":"usb","address":"usb:0416:5011","fila":-3,"online":false,)"
      R"("has_printed":true,"estado":"sem_papel","pracas":["Grelha","Saladas"],)"
      R"("last_printed_at":"2025-03-04T12:05:09+00:00","colunas":32}],)"
      R"("last_pedido":"Mesa 7 → Feijoada","na_fila_ao_conectar":18446744073709551615,)"
      R"("verificando":true,"teste_painel":"praça Bar"})");
}

TEST(BridgeStatusJson, ProblemaByName) {
  const std::pair<Problema, const char*> cases[] = {
      {Problema::Nenhum, R"("Nenhum")"},
      {Problema::SemImpressoras, R"("SemImpressoras")"},
      {Problema::DesativadoRemotamente, R"("DesativadoRemotamente")"},
      {Problema::PareamentoRevogado, R"("PareamentoRevogado")"},
      {Problema::SemConexao, R"("SemConexao")"},
  };
  for (const auto& [problema, expected] : cases) EXPECT_EQ(serialize_problema(problema), expected);
  // Pins SemConexao's underlying value at 4, so reordering the enumerators is caught here.
  EXPECT_EQ(static_cast<int>(Problema::SemConexao), 4);
}

TEST(RecordJson, RecoveryAndStationRecords) {
  // An empty connection is written as "" rather than null. A missing candidate name is null, and
  // an empty printer list is [].
  RecoveryPrinter found{"Bar", "network", "127.0.0.1:9100", {"Bar", "Drinks"}, true};
  RecoveryPrinter bare{"Caixa", "", "COM3", {}, false};
  EXPECT_EQ(serialize_recovery_printer(found),
            R"({"name":"Bar","connection":"network","address":"127.0.0.1:9100","pracas":["Bar","Drinks"],)"
            R"("encontrada":true})");
  EXPECT_EQ(serialize_recovery_candidate({"c1", std::nullopt, {bare}}),
            R"({"computer_id":"c1","name":null,"impressoras":[)"
            R"({"name":"Caixa","connection":"","address":"COM3","pracas":[],"encontrada":false}]})");
  EXPECT_EQ(serialize_recovery_candidate({"c2", "Balcão", {}}),
            R"({"computer_id":"c2","name":"Balcão","impressoras":[]})");
  EXPECT_EQ(serialize_praca_record({"s1", "Grelha", std::nullopt}),
            R"({"id":"s1","nome":"Grelha","printer_id":null})");
  EXPECT_EQ(serialize_praca_record({"s1", "Grelha", "p9"}),
            R"({"id":"s1","nome":"Grelha","printer_id":"p9"})");
}

}  // namespace
}  // namespace mesalo::state
