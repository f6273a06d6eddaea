#pragma once
// The kitchen poll: the order items waiting at this computer's printers.
#include <optional>
#include <vector>

#include "print_bridge/bridge_loop_state.hpp"
#include "print_bridge/bridge_services.hpp"
#include "tickets/kitchen_item.hpp"

namespace mesalo::print_bridge {

inline constexpr std::string_view kKitchenItemSelect =
    "id,quantidade,observacao,momento_servico,venda_id,printer_id,enviado_em,"
    "pratos(nome,praca_id,pracas(nome,grupo_sincronizacao)),printers(address,colunas),"
    "vendas_itens_modificadores(opcao_nome),"
    "vendas!inner(mesa,numero,origem,numero_comanda_fisica,nome_comanda,observacao,"
    "funcionarios!vendas_funcionario_id_fkey(nome))";

// Polls, then sets `problema`, the failure count and (once per loop) `na_fila_ao_conectar`.
// Nothing when the poll failed; the kitchen stages then end for this cycle.
std::optional<std::vector<tickets::KitchenItem>> poll_kitchen_items(BridgeServices& services,
                                                                    BridgeLoopState& loop);

}  // namespace mesalo::print_bridge
