#pragma once
// The customer's bill, always laid out for 48 characters per line.
#include <string>
#include <string_view>

#include "tickets/escpos.hpp"
#include "tickets/printer_port.hpp"
#include "tickets/recibo.hpp"

namespace mesalo::tickets {

inline constexpr std::size_t kBillColumns = 48;
// The product's web address printed at the foot of every bill.
inline constexpr std::string_view kProductWebAddress = "mesalo.app";

// "R$ 12,50": two decimals correctly rounded from the double (exact ties to even), "," for ".".
std::string format_reais(double value);

// The label, blanks, the value: 48 characters, or longer with one blank when they do not fit.
std::string format_two_column_row(std::string_view label, std::string_view value);

// Appends the whole bill but the final cut.
PrintResult compose_recibo(EscPosBuilder& printer, const Recibo& recibo);

// Refuses a printer without paper or with its cover open, then prints the bill at `address`.
PrintResult print_recibo(PrinterPort& port, std::string_view address, const Recibo& recibo);

// The same on the system's printers.
PrintResult print_recibo(std::string_view address, const Recibo& recibo);

}  // namespace mesalo::tickets
