#pragma once
// The test page: proves a printer works and says which printer and station it is. Always 32
// columns wide, whatever the printer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tickets/escpos.hpp"

namespace mesalo::tickets {

struct TestPageContent {
  std::string address_line;             // printed after "Endereço: " unchanged
  std::optional<std::string> name;      // the printer's name; printed when not blank
  std::optional<std::string> praca;     // the station it serves; printed large when not blank
  std::optional<std::uint32_t> number;  // the printer's number in the caller's list
  std::string date;                     // printed unchanged (format_local_datetime)
};

// Appends the whole page but the final cut.
PrintResult compose_test_page(EscPosBuilder& printer, const TestPageContent& page);

// Appends the page and sends it with the final cut.
PrintResult print_test_page(EscPosBuilder& printer, const TestPageContent& page);

}  // namespace mesalo::tickets
