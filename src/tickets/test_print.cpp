/*
 * Prints test pages by two paths. print_test_page_to_target goes through deliver_paper, so a
 * paper-out or cover-open printer is refused with an error. print_painel_test_page reads the state
 * itself and fills a TestPrintReport. It stops on paper out, cover open or an unreachable network
 * printer, records a failure to open or print, and after a good print reads the state again.
 * fmt_printer_health renders the report's health as text, and run_painel_test_job runs the panel
 * test as a blocking task.
 */
#include "tickets/test_print.hpp"

#include <chrono>

#include <fmt/format.h>

#include "support/text.hpp"
#include "tickets/local_time.hpp"
#include "tickets/paper_delivery.hpp"
#include "tickets/test_page.hpp"

namespace mesalo::tickets {

namespace {

constexpr std::string_view kSpoolerPrefix = "winspool:";
constexpr std::chrono::milliseconds kSettleBeforeStatus{700};

std::string escaped(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = text::decode_at(s, i);
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

TestPageContent page_content(const Clock& clock, std::string_view address,
                             const std::optional<std::string>& name, const std::optional<std::string>& praca,
                             std::optional<std::uint32_t> number) {
  // The date is read from the clock when the content is built, before the printer is contacted.
  return {test_page_address_line(address), name, praca, number, format_local_datetime(clock)};
}

}  // namespace

std::string fmt_printer_health(const PrinterHealth& health) {
  struct Writer {
    std::string operator()(const Saude& h) const { return fmt::format("Saude({})", h.status); }
    std::string operator()(const NaoAbriu& h) const { return fmt::format("NaoAbriu({})", escaped(h.text)); }
    std::string operator()(const Erro& h) const { return fmt::format("Erro({})", escaped(h.text)); }
  };
  return std::visit(Writer{}, health);
}

std::string test_page_address_line(std::string_view address) {
  // E.g. "winspool:Cozinha" prints as "Windows: Cozinha"; any other address is shown unchanged.
  if (address.size() >= kSpoolerPrefix.size() && address.starts_with(kSpoolerPrefix)) {
    return fmt::format("Windows: {}", address.substr(kSpoolerPrefix.size()));
  }
  return std::string(address);
}

PrintResult print_test_page_to_target(PrinterPort& port, const Clock& clock, std::string_view address,
                                      const std::optional<std::string>& name,
                                      const std::optional<std::string>& praca,
                                      std::optional<std::uint32_t> number) {
  const TestPageContent page = page_content(clock, address, name, praca, number);
  return deliver_paper(port, address,
                       [&](EscPosBuilder& printer) { return compose_test_page(printer, page); });
}

TestPrintReport print_painel_test_page(PrinterPort& port, const Clock& clock, Sleeper& sleeper,
                                       std::string_view address, const std::optional<std::string>& name,
                                       const std::optional<std::string>& praca) {
  const PrinterState before = read_printer_state(port, address);
  TestPrintReport report;
  report.target_kind = before.kind;
  // USB and serial printers carry no status, so they always go on to print.
  if (before.status) {
    const std::uint8_t status = *before.status;
    // Only a network printer can be unreachable; the test then never tries to connect.
    const bool stops = status == printers::kStatusPaperOut || status == printers::kStatusCoverOpen ||
                       (status == printers::kStatusUnreachable && before.kind == PrinterKind::Network);
    if (stops) {
      report.health = Saude{status};
      return report;
    }
  }

  const TestPageContent page = page_content(clock, address, name, praca, std::nullopt);
  // Opening failures are recorded as NaoAbriu in the report rather than returned as an error.
  auto sink = port.open_sink(address);
  if (!sink) {
    report.health = NaoAbriu{std::move(sink.error())};
    return report;
  }
  EscPosBuilder printer(**sink);
  // print_test_page sends the cut itself; a compose or send failure becomes Erro with its message.
  if (auto printed = print_test_page(printer, page); !printed) {
    report.health = Erro{std::move(printed.error())};
    return report;
  }

  // Network printers get 700 ms to settle before the second query, and spooler printers are asked
  // at once. USB and serial printers are never asked, so status_after is not assigned.
  if (before.kind == PrinterKind::Network) {
    sleeper.sleep_for(kSettleBeforeStatus);
    report.status_after = port.query_status(address);
  } else if (before.kind == PrinterKind::Spooler) {
    report.status_after = port.query_status(address);
  }
  return report;
}

namespace {
// One ThreadSleeper, created on first use, is shared by every system-bound call.
Sleeper& thread_sleeper() {
  static ThreadSleeper sleeper;
  return sleeper;
}
}  // namespace

PrintResult print_test_page_to_target(std::string_view address, const std::optional<std::string>& name,
                                      const std::optional<std::string>& praca,
                                      std::optional<std::uint32_t> number) {
  return print_test_page_to_target(system_printer_port(), system_clock(), address, name, praca, number);
}

TestPrintReport print_painel_test_page(std::string_view address, const std::optional<std::string>& name,
                                       const std::optional<std::string>& praca) {
  return print_painel_test_page(system_printer_port(), system_clock(), thread_sleeper(), address, name,
                                praca);
}

TaskHandle<TestPrintReport> run_painel_test_job(Runtime& runtime, PrinterPort& port, const Clock& clock,
                                                Sleeper& sleeper, std::string address,
                                                std::optional<std::string> name,
                                                std::optional<std::string> praca) {
  // The strings are moved into the task, but port, clock and sleeper are captured by reference and
  // must outlive it.
  return runtime.spawn_blocking([&port, &clock, &sleeper, address = std::move(address),
                                 name = std::move(name), praca = std::move(praca)] {
    return print_painel_test_page(port, clock, sleeper, address, name, praca);
  });
}

TaskHandle<TestPrintReport> run_painel_test_job(std::string address, std::optional<std::string> name,
                                                std::optional<std::string> praca) {
  return run_painel_test_job(shared_runtime(), system_printer_port(), system_clock(), thread_sleeper(),
                             std::move(address), std::move(name), std::move(praca));
}

}  // namespace mesalo::tickets
