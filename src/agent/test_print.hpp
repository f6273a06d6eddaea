#pragma once
// The numbered test page asked from the window (and, one printer after the other, from the
// tray), and the stamp of the printer's row that shows it has printed.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/service_settings.hpp"

namespace mesalo::agent {

struct TestPrintRequest {
  std::string address;
  std::optional<std::string> printer_id{};
  std::optional<std::string> nome{};
  std::optional<std::string> praca{};
  std::optional<std::uint32_t> numero{};
};

// Prints the test page on a printer address; the error text when it did not go out.
using TestPagePrinter = std::function<std::expected<void, std::string>(
    std::string_view address, const std::optional<std::string>& nome, const std::optional<std::string>& praca,
    std::optional<std::uint32_t> numero)>;

// The test page on the system's printers.
TestPagePrinter system_test_page_printer();

// Prints the page; only that can fail. Then, when the printer has a row and a pairing is
// stored, signs in and stamps the row's `last_printed_at` with "now", dropping any failure of
// the sign-in or the stamp. The status record and the last-print time are not touched.
std::expected<void, std::string> print_test_and_mark(
    const ServiceSettings& settings, const TestPrintRequest& request,
    const TestPagePrinter& print_page = system_test_page_printer());

// The command: JSON null on success, else the printing's error text.
std::expected<json::Json, std::string> print_test(
    const ServiceSettings& settings, const TestPrintRequest& request,
    const TestPagePrinter& print_page = system_test_page_printer());

}  // namespace mesalo::agent
