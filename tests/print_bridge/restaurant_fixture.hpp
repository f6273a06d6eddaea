/*
 * Builds one tenant in the fake backend, then lets a test add printers, stations, dishes, sales,
 * items and computers as rows there. Each printer row names one computer and each station row one
 * printer. add_computer wires a BridgeServices from the computer's own recorders and monotonic
 * time, plus the shared client, clock and backend settings. start_loop then creates the OrderLoop,
 * starts it and signs it in. The process-wide signals and the no-status set are reset both on
 * construction and on destruction, so one test never sees another's values.
 */
#pragma once
// A restaurant at the fake backend with two stations, each with its own fake network printer,
// and a paired computer whose order loop runs against them.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "print_bridge/bridge_services.hpp"
#include "print_bridge/order_loop.hpp"
#include "print_bridge/signals.hpp"
#include "printer_health/status_query.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_printer.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_app_handle.hpp"
#include "support/recording_sleeper.hpp"
#include "tickets/printer_port.hpp"

namespace mesalo::testing {

// Both ids are rows made by add_station, and the printer row's address is this FakePrinter's
// address.
struct Station {
  std::string praca_id;
  std::string printer_id;
  std::unique_ptr<FakePrinter> printer;
};

// One computer of the restaurant with everything its order loop needs.
struct Computer {
  fake::PairedComputer paired;
  RecordingAppHandle app;
  RecordingSleeper sleeper;
  // Starts one hour past the steady clock's epoch. monotonic_now reads this field on every call,
  // so a test moves the loop's time by assigning to it.
  std::chrono::steady_clock::time_point monotonic =
      std::chrono::steady_clock::time_point(std::chrono::hours(1));
  // Filled by start_child_tasks instead of starting real tasks, so a test can check which contexts
  // the loop handed over.
  std::vector<print_bridge::ChildTaskContext> children_started;
  std::unique_ptr<print_bridge::BridgeServices> services;
  // Declared last, so it is destroyed first, before the services and recorders declared above it.
  std::unique_ptr<print_bridge::OrderLoop> loop;

  state::StoredPairing pairing() const { return {.email = paired.email, .token = paired.token}; }
};

class Restaurant {
 public:
  // The resets run first so the new loop starts from the process-start signal values. The
  // funcionario id is kept for add_sale.
  Restaurant() {
    print_bridge::reset_signals_for_tests();
    printer_health::reset_no_status_set();
    tenant = backend.add_tenant("Cantina Boa");
    funcionario = backend.insert("funcionarios", {{"tenant_id", tenant}, {"nome", "Rui"}})["id"];
  }
  ~Restaurant() {
    print_bridge::reset_signals_for_tests();
    printer_health::reset_no_status_set();
  }

  // A station with its own printer, assigned to `computer`.
  Station& add_station(const std::string& nome, const Computer& computer,
                       std::optional<std::string> grupo = std::nullopt) {
    // stations is a deque, so the reference returned here stays valid when later stations are
    // added.
    auto& station = stations.emplace_back();
    station.printer = std::make_unique<FakePrinter>();
    station.printer_id = backend.insert("printers", {{"tenant_id", tenant},
                                                     {"computer_id", computer.paired.computer_id},
                                                     {"name", nome},
                                                     {"connection", "network"},
                                                     {"address", station.printer->address()},
                                                     {"colunas", 32}})["id"];
    json::Json praca = {{"tenant_id", tenant}, {"nome", nome}, {"printer_id", station.printer_id}};
    if (grupo) praca["grupo_sincronizacao"] = *grupo;
    station.praca_id = backend.insert("pracas", praca)["id"];
    return station;
  }

  std::string add_dish(const std::string& nome, const Station& station) {
    return backend.insert("pratos",
                          {{"tenant_id", tenant}, {"nome", nome}, {"praca_id", station.praca_id}})["id"];
  }

  std::string add_sale(std::int64_t mesa, std::int64_t numero) {
    return backend.insert("vendas", {{"tenant_id", tenant},
                                     {"mesa", mesa},
                                     {"numero", numero},
                                     {"origem", "garcom"},
                                     {"funcionario_id", funcionario}})["id"];
  }

  // An item sent to the kitchen, waiting at its station's printer.
  std::string add_item(const std::string& venda_id, const std::string& prato_id, const Station& station,
                       std::int64_t quantidade, const std::string& enviado_em,
                       std::optional<std::string> momento = std::nullopt) {
    json::Json row = {{"tenant_id", tenant},      {"venda_id", venda_id},
                      {"prato_id", prato_id},     {"printer_id", station.printer_id},
                      {"quantidade", quantidade}, {"enviado_cozinha", true},
                      {"enviado_em", enviado_em}};
    if (momento) row["momento_servico"] = *momento;
    return backend.insert("vendas_itens", row)["id"];
  }

  Computer& add_computer(const std::string& name) {
    // Each Computer sits behind a unique_ptr, so its address stays fixed as the vector grows. That
    // matters because the lambdas below capture it by reference.
    auto& computer = *computers.emplace_back(std::make_unique<Computer>());
    computer.paired = backend.add_computer(tenant, name);
    computer.services = std::make_unique<print_bridge::BridgeServices>(print_bridge::BridgeServices{
        .app = computer.app,
        .client = client,
        .settings = backend.settings(),
        .printers = tickets::system_printer_port(),
        .clock = clock,
        .sleeper = computer.sleeper,
        .monotonic_now = [&computer] { return computer.monotonic; },
        .start_child_tasks =
            [&computer](const print_bridge::ChildTaskContext& context) {
              computer.children_started.push_back(context);
            },
    });
    return computer;
  }

  // Starts the computer's loop and signs it in.
  print_bridge::OrderLoop& start_loop(Computer& computer) {
    computer.loop = std::make_unique<print_bridge::OrderLoop>(*computer.services, computer.pairing());
    computer.loop->start();
    auto outcome = computer.loop->try_first_sign_in();
    // EXPECT rather than ASSERT, because this function returns a value. A failed sign-in is
    // reported and the loop is still returned.
    EXPECT_EQ(outcome, print_bridge::OrderLoop::SignInOutcome::SignedIn);
    return *computer.loop;
  }

  std::string item_status(const std::string& id) const {
    auto row = backend.row("vendas_itens", id);
    // id must name an existing row. A status that is not a string is returned as the text "null",
    // so callers can compare it as a string.
    const auto& status = (*row)["comunicacao_status"];
    return status.is_string() ? status.get<std::string>() : "null";
  }

  // Declared before client, clock and computers, so it is built first and destroyed last, after
  // every computer whose services were built from its settings.
  fake::FakeBackend backend;
  std::shared_ptr<const HttpClient> client = std::make_shared<HttpClient>();
  // 2026-12-13 14:07:00 UTC, 11:07 in the restaurant.
  ManualClock clock = ManualClock::at_unix_seconds(1797170820);
  std::string tenant;
  std::string funcionario;
  std::deque<Station> stations;
  std::vector<std::unique_ptr<Computer>> computers;
};

}  // namespace mesalo::testing
