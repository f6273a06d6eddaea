#pragma once
// Bills for the bill tests.
#include "tickets/recibo.hpp"

namespace mesalo::tickets::fixtures {

// A bill with every part: table, a long item, a courtesy, a negative line, discount, service,
// two payments and an authorised invoice.
inline Recibo full_bill() {
  Recibo r;
  r.title = "Cantina Dona Célia";
  r.data = "2025-03-05";
  r.hora = "14:07";
  r.mesa = 7;
  r.items = {
      {"Caipirinha", 2, 36},
      {"Gin Tônica", 1, 32.5},
      {"Picanha na chapa com farofa, vinagrete e arroz branco", 1, 89.9},
      {"Água com gás", 1, 0},  // a courtesy
      {"Ajuste", -1, -10},
  };
  r.payments = {{"Pix", 50}, {"Cartão de crédito", 51.15}};
  r.subtotal = 148.4;
  r.desconto = 5;
  r.taxa_servico = 14.84;
  r.total = 158.24;
  r.nfce_status = "autorizada";
  r.nfce_protocolo = "135250000123456";
  return r;
}

}  // namespace mesalo::tickets::fixtures
