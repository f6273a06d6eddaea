/*
 * Builds kitchen order items for the ticket tests. item fills the identifiers and a fixed printer
 * address, and the small helpers return a copy with one field changed. Because item uses the
 * station text as both id and name, with_station changes only the printed name and the group and
 * keeps the grouping key. worked_example_items makes two items of one sale and station that share
 * every header field.
 */
#pragma once
// Order items for the ticket tests.
#include <optional>
#include <string>
#include <vector>

#include "tickets/kitchen_item.hpp"

namespace mesalo::tickets::fixtures {

inline KitchenItem item(std::string venda, std::string praca, std::string nome, std::int64_t quantidade = 1) {
  KitchenItem i;
  i.id = venda + "/" + nome;
  i.printer_id = "printer-" + praca;
  i.venda_id = std::move(venda);
  i.praca_id = praca;
  i.praca_nome = praca;
  i.nome = std::move(nome);
  i.quantidade = quantidade;
  i.address = "127.0.0.1:9100";
  return i;
}

inline KitchenItem with_station(KitchenItem i, std::string name, std::optional<std::string> group) {
  i.praca_nome = std::move(name);
  i.grupo_sincronizacao = std::move(group);
  return i;
}

inline KitchenItem sent_at(KitchenItem i, std::string when) {
  i.enviado_em = std::move(when);
  return i;
}

inline KitchenItem course(KitchenItem i, std::string momento) {
  i.momento_servico = std::move(momento);
  return i;
}

// A ticket for table 12 at the bar: the layout every station's printer gets.
inline std::vector<KitchenItem> worked_example_items(std::uint64_t colunas,
                                                     std::string address = "127.0.0.1:9100") {
  KitchenItem caipirinha = item("v1", "bar", "Caipirinha", 2);
  caipirinha.praca_nome = "Bar";
  caipirinha.mesa = 12;
  caipirinha.numero = 45;
  caipirinha.origem = "mesa";
  caipirinha.nome_comanda = "Ana Paula";
  caipirinha.funcionario = "Exemplo";
  caipirinha.colunas = colunas;
  caipirinha.address = std::move(address);
  // Copying the first item keeps the second on the same sale, station, table, width and address,
  // so both land on one ticket.
  KitchenItem gin = caipirinha;
  gin.nome = "Gin Tônica";
  gin.quantidade = 1;
  gin.opcoes = {"Limão siciliano"};
  return {caipirinha, gin};
}

}  // namespace mesalo::tickets::fixtures
