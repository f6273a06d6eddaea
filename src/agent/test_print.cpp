/*
 * Prints a test page through a replaceable TestPagePrinter, then tries to stamp the printer's row
 * as having printed; print_test turns the outcome into the command's JSON answer. The printer
 * function is a parameter, so callers can pass their own in place of the system one.
 */
#include "agent/test_print.hpp"

#include "backend/answers.hpp"
#include "backend/printer_stamp.hpp"
#include "backend/sign_in.hpp"
#include "state/local_files.hpp"
#include "support/http_client.hpp"
#include "tickets/test_print.hpp"

namespace mesalo::agent {

TestPagePrinter system_test_page_printer() {
  return [](std::string_view address, const std::optional<std::string>& nome,
            const std::optional<std::string>& praca, std::optional<std::uint32_t> numero) {
    return tickets::print_test_page_to_target(address, nome, praca, numero);
  };
}

std::expected<void, std::string> print_test_and_mark(const ServiceSettings& settings,
                                                     const TestPrintRequest& request,
                                                     const TestPagePrinter& print_page) {
  if (auto printed = print_page(request.address, request.nome, request.praca, request.numero); !printed) {
    return std::unexpected(printed.error());
  }
  // After the page went out, a missing row id, a missing pairing or a failed sign-in each end with
  // success, without the stamp.
  if (!request.printer_id) return {};
  auto pairing = state::load_pairing();
  if (!pairing) return {};
  HttpClient client;
  auto token = backend::sign_in_agent(client, settings, pairing->email, pairing->token);
  if (!token) return {};
  backend::send_ignored(client, backend::build_printer_stamp_request(settings, *token, *request.printer_id));
  return {};
}

std::expected<json::Json, std::string> print_test(const ServiceSettings& settings,
                                                  const TestPrintRequest& request,
                                                  const TestPagePrinter& print_page) {
  auto done = print_test_and_mark(settings, request, print_page);
  if (!done) return std::unexpected(done.error());
  return json::Json(nullptr);
}

}  // namespace mesalo::agent
