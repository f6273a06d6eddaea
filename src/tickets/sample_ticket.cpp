/*
 * Builds two fixed items for one station and prints them through build_praca_tickets and
 * print_kitchen_ticket, the same path a real order takes.
 */
#include "tickets/sample_ticket.hpp"

#include "tickets/kitchen_ticket.hpp"
#include "tickets/praca_tickets.hpp"

namespace mesalo::tickets {

std::vector<KitchenItem> example_ticket_items(std::string_view address, std::string_view praca_nome,
                                              std::uint64_t colunas) {
  KitchenItem first;
  first.id = "exemplo";
  first.nome = "Caipirinha";
  first.quantidade = 2;
  first.mesa = 12;
  first.numero = 45;
  first.origem = "mesa";
  first.nome_comanda = "Ana Paula";
  first.funcionario = "Exemplo";
  first.venda_id = "exemplo";
  first.praca_id = "exemplo";
  first.praca_nome = praca_nome;
  first.address = address;
  first.colunas = colunas;
  // The second item copies the first, so both share sale, station, address and colunas and land in
  // one group. Neither sets momento_servico, so neither is a starter and the group yields a single
  // ticket.
  KitchenItem second = first;
  second.id = "exemplo-2";
  second.nome = "Gin Tônica";
  second.opcoes = {"Limão siciliano"};
  second.quantidade = 1;
  return {std::move(first), std::move(second)};
}

PrintResult print_example_ticket(PrinterPort& port, const Clock& clock, std::string_view address,
                                 std::string_view praca_nome, std::uint64_t colunas) {
  const std::vector<KitchenTicket> tickets =
      build_praca_tickets(example_ticket_items(address, praca_nome, colunas));
  const KitchenTicket& ticket = tickets.front();
  // The ticket's own items are printed, with no ready-together line.
  return print_kitchen_ticket(port, clock, ticket, ticket.items, std::nullopt);
}

PrintResult print_example_ticket(std::string_view address, std::string_view praca_nome,
                                 std::uint64_t colunas) {
  return print_example_ticket(system_printer_port(), system_clock(), address, praca_nome, colunas);
}

}  // namespace mesalo::tickets
