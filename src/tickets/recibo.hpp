#pragma once
// The bill of one sale, as the order loop reads it from the backend.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mesalo::tickets {

struct ReciboItem {
  std::string name;
  std::int64_t quantidade = 1;
  double preco_total = 0;  // the line's total, in reais

  bool operator==(const ReciboItem&) const = default;
};

struct ReciboPayment {
  std::string metodo;  // printed as the backend names it
  double valor = 0;

  bool operator==(const ReciboPayment&) const = default;
};

struct Recibo {
  std::string title;  // the restaurant's name
  std::string data;   // the sale's date, as the backend sends it
  std::string hora;   // the sale's time, at most five bytes (14:07)
  std::optional<std::int64_t> mesa;
  std::vector<ReciboItem> items;
  std::vector<ReciboPayment> payments;
  double subtotal = 0;
  double desconto = 0;
  double taxa_servico = 0;
  double total = 0;
  std::optional<std::string> nfce_status;
  std::optional<std::string> nfce_protocolo;

  bool operator==(const Recibo&) const = default;
};

}  // namespace mesalo::tickets
