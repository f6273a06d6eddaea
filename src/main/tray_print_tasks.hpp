#pragma once
// The tray's two printing tasks: a numbered test page on every printer, and the sample ticket on
// every printer. Both go through the list in order and carry on past a printer that failed.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "agent/test_print.hpp"
#include "main/tray_menu.hpp"
#include "state/bridge_status.hpp"
#include "support/runtime.hpp"
#include "support/service_settings.hpp"
#include "tickets/escpos.hpp"

namespace mesalo::desktop {

// Prints the sample ticket for a station label at a column count; the error text when it failed.
using ExampleTicketPrinter = std::function<tickets::PrintResult(
    std::string_view address, std::string_view praca, std::uint64_t colunas)>;

// Test page number 1, 2, ... on each printer, then the printer's stamp; outcomes are not looked at.
void print_test_on_all_printers(const ServiceSettings& settings,
                                const std::vector<state::PrinterStatus>& printers,
                                const agent::TestPagePrinter& print_page);

// The sample ticket on each printer, one blocking job at a time: the station label is the
// printer's first station, else its name; the width its `colunas` from 33 up, else 32. A failed
// print is logged as "[print-bridge] ticket de exemplo em {name}: {error}".
void print_example_tickets(Runtime& runtime, const std::vector<state::PrinterStatus>& printers,
                           const ExampleTicketPrinter& print_example);

// Menu actions that start the tasks above, detached, on `runtime`.
TrayActions tray_print_actions(ServiceSettings settings, Runtime& runtime, agent::TestPagePrinter print_page,
                               ExampleTicketPrinter print_example);

// The sample ticket on the system's printers.
ExampleTicketPrinter system_example_ticket_printer();

}  // namespace mesalo::desktop
