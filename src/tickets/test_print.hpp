#pragma once
// Test prints: the numbered test page asked from the window or the tray, and the dashboard's
// unnumbered one, which reports whether the page really came out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/clock.hpp"
#include "support/runtime.hpp"
#include "tickets/escpos.hpp"
#include "tickets/printer_port.hpp"

namespace mesalo::tickets {

// Why a dashboard test page did not go out.
struct Saude {
  std::uint8_t status;  // the status read before printing: 1, 2 or 3
  bool operator==(const Saude&) const = default;
};
struct NaoAbriu {
  std::string text;  // the transport could not be opened
  bool operator==(const NaoAbriu&) const = default;
};
struct Erro {
  std::string text;  // the page could not be composed or sent
  bool operator==(const Erro&) const = default;
};
using PrinterHealth = std::variant<Saude, NaoAbriu, Erro>;

struct TestPrintReport {
  std::optional<PrinterHealth> health;  // absent when the page was handed to the transport
  PrinterKind target_kind = PrinterKind::Network;
  std::optional<std::uint8_t> status_after;  // network and spooler printers, after a sent page

  bool operator==(const TestPrintReport&) const = default;
};

// "Saude(1)", "NaoAbriu(\"...\")", "Erro(\"...\")", the text escaped for the log.
std::string fmt_printer_health(const PrinterHealth& health);

// The test page's address line: "Windows: {}" for a spooler printer, else the address itself.
std::string test_page_address_line(std::string_view address);

// The window's and tray's test print: refuses paper out and cover open, then prints the page.
PrintResult print_test_page_to_target(PrinterPort& port, const Clock& clock, std::string_view address,
                                      const std::optional<std::string>& name,
                                      const std::optional<std::string>& praca,
                                      std::optional<std::uint32_t> number);

// The dashboard's test print; never fails. Blocks for the printer and, after a page sent to a
// network printer, 700 ms before asking its state again.
TestPrintReport print_painel_test_page(PrinterPort& port, const Clock& clock, Sleeper& sleeper,
                                       std::string_view address, const std::optional<std::string>& name,
                                       const std::optional<std::string>& praca);

// The two test prints on the system's printers, clock and sleeper.
PrintResult print_test_page_to_target(std::string_view address, const std::optional<std::string>& name,
                                      const std::optional<std::string>& praca,
                                      std::optional<std::uint32_t> number);
TestPrintReport print_painel_test_page(std::string_view address, const std::optional<std::string>& name,
                                       const std::optional<std::string>& praca);

// print_painel_test_page as one job of the run time's blocking pool; the collaborators must
// outlive the job. Joining the handle gives "tarefa interrompida" when the job itself failed.
TaskHandle<TestPrintReport> run_painel_test_job(Runtime& runtime, PrinterPort& port, const Clock& clock,
                                                Sleeper& sleeper, std::string address,
                                                std::optional<std::string> name,
                                                std::optional<std::string> praca);

// The same on the process's run time, printers, clock and sleeper.
TaskHandle<TestPrintReport> run_painel_test_job(std::string address, std::optional<std::string> name,
                                                std::optional<std::string> praca);

}  // namespace mesalo::tickets
