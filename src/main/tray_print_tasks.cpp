/*
 * Runs the tray's printing tasks. The actions built here copy the printer list into a task spawned
 * on the runtime, so the GUI thread returns at once. The test task numbers each printer and hands
 * it to print_test_and_mark. The sample task runs each print as a blocking job and joins it, so
 * printers are served strictly one after another.
 */
#include "main/tray_print_tasks.hpp"

#include <fmt/format.h>

#include "state/log.hpp"
#include "tickets/sample_ticket.hpp"

namespace mesalo::desktop {

void print_test_on_all_printers(const ServiceSettings& settings,
                                const std::vector<state::PrinterStatus>& printers,
                                const agent::TestPagePrinter& print_page) {
  // Incremented before use, so three printers get 1, 2 and 3.
  std::uint32_t position = 0;
  for (const auto& printer : printers) {
    ++position;
    const agent::TestPrintRequest request{.address = printer.address,
                                          .printer_id = printer.id,
                                          .nome = printer.name,
                                          .praca = {},
                                          .numero = position};
    (void)agent::print_test_and_mark(settings, request, print_page);
  }
}

void print_example_tickets(Runtime& runtime, const std::vector<state::PrinterStatus>& printers,
                           const ExampleTicketPrinter& print_example) {
  for (const auto& printer : printers) {
    // For example, stations {"Cozinha"} give "Cozinha"; no stations give the printer's name.
    const std::string praca = printer.pracas.empty() ? printer.name : printer.pracas.front();
    // 48 stays 48 and 33 stays 33, while 32, 0 or any smaller value becomes 32.
    const std::uint64_t colunas = printer.colunas >= 33 ? printer.colunas : 32;
    // The lambda captures by reference, which is safe only because join() waits before the loop
    // moves on.
    const auto job =
        runtime.spawn_blocking([&] { return print_example(printer.address, praca, colunas); }).join();
    // Logged only when the job's result is present and its print result holds an error.
    if (job && !*job)
      state::log_error(fmt::format("[print-bridge] ticket de exemplo em {}: {}", printer.name, job->error()));
  }
}

TrayActions tray_print_actions(ServiceSettings settings, Runtime& runtime, agent::TestPagePrinter print_page,
                               ExampleTicketPrinter print_example) {
  return TrayActions{
      .print_test_on_all_printers =
          [settings, &runtime, print_page](std::vector<state::PrinterStatus> printers) {
            runtime.spawn([settings, print_page, printers = std::move(printers)] {
              print_test_on_all_printers(settings, printers, print_page);
            });
          },
      .print_example_tickets =
          [&runtime, print_example](std::vector<state::PrinterStatus> printers) {
            // The task needs the runtime itself to spawn its blocking jobs.
            runtime.spawn([&runtime, print_example, printers = std::move(printers)] {
              print_example_tickets(runtime, printers, print_example);
            });
          },
  };
}

ExampleTicketPrinter system_example_ticket_printer() {
  return [](std::string_view address, std::string_view praca, std::uint64_t colunas) {
    return tickets::print_example_ticket(address, praca, colunas);
  };
}

}  // namespace mesalo::desktop
