#pragma once
// The bill queue: the restaurant's queued bills, each claimed by one computer and printed at
// the address its job names.
#include "print_bridge/bridge_loop_state.hpp"
#include "print_bridge/bridge_services.hpp"

namespace mesalo::print_bridge {

inline constexpr std::string_view kSaleSelect =
    "mesa,data,hora,subtotal,desconto,taxa_servico,total,nfce_status,nfce_protocolo,tenants(nome),"
    "vendas_itens(quantidade,preco_total,status_item,pratos(nome)),vendas_pagamentos(metodo,valor)";

// Sends the outcome writes that did not land before, then polls, claims, prints and writes
// back every pending bill job. A job for a USB, serial or spooler address is claimed only when
// one of this computer's printers has exactly that address: such a device is attached here.
void print_pending_recibos(BridgeServices& services, BridgeLoopState& loop);

}  // namespace mesalo::print_bridge
