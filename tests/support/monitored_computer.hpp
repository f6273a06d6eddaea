/*
 * Sets up a paired computer at the fake backend and runs the printer monitor one pass at a time
 * against test doubles. The constructor clears process-wide signal, no-status and backoff state,
 * adds a tenant and a computer, and builds the task context with a token issued for that computer;
 * the destructor clears the same state again. Tests insert printers, pracas and failed kitchen
 * items as backend rows, call pass(), move the monitor's steady clock with advance(), and read
 * back the PATCH bodies and stored columns. FixtureArp supplies the ARP table that the checks read
 * and counts how often they read it.
 */
#pragma once
// A paired computer at the fake backend whose printer monitor is run pass by pass in a test:
// every collaborator of the checks points at loopback peers, fixture ARP tables and records
// of the test's own.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "painel/backoff.hpp"
#include "print_bridge/bridge_services.hpp"
#include "print_bridge/signals.hpp"
#include "printer_health/arp_table.hpp"
#include "printer_health/mac_cache.hpp"
#include "printer_health/status_query.hpp"
#include "printers/check_services.hpp"
#include "printers/printer_monitor.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_spooler.hpp"
#include "support/fake_usb.hpp"
#include "support/loopback_prober.hpp"
#include "support/pty_serial_port.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::testing {

// An ARP table the test writes; counts its reads.
class FixtureArp final : public printer_health::ArpSource {
 public:
  // Each read is counted under the lock and returns a copy of the table set last, or a
  // default-constructed table before any set.
  printer_health::ArpTable read_arp_table() override {
    std::lock_guard lock(mutex_);
    ++reads_;
    return table_;
  }
  void set(printer_health::ArpTable table) {
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  printer_health::ArpTable table_;
  int reads_ = 0;
};

class MonitoredComputer {
 public:
  MonitoredComputer() {
    // The global state is cleared before the backend rows are made, so nothing left by an earlier
    // test affects the first pass.
    print_bridge::reset_signals_for_tests();
    printer_health::reset_no_status_set();
    painel::reset_painel_backoff_for_tests();
    tenant = backend.add_tenant("Cantina Boa");
    paired = backend.add_computer(tenant, "Caixa novo");
    context = print_bridge::ChildTaskContext{
        .client = client,
        .token = std::make_shared<print_bridge::SharedToken>(backend.issue_token(paired.email)),
        .computer_id = paired.computer_id,
        .tenant_nome = "Cantina Boa",
        .generation = 0,
    };
  }
  ~MonitoredComputer() {
    // Clearing again on exit keeps this fixture's state from reaching later tests in the same
    // process.
    print_bridge::reset_signals_for_tests();
    printer_health::reset_no_status_set();
    painel::reset_painel_backoff_for_tests();
  }

  std::string add_printer(const std::string& name, const std::string& address,
                          const std::string& connection = "network") {
    // Returns the id the backend gives the new printers row; the connection defaults to "network".
    return backend.insert("printers", {{"tenant_id", tenant},
                                       {"computer_id", paired.computer_id},
                                       {"name", name},
                                       {"connection", connection},
                                       {"address", address}})["id"];
  }
  std::string add_praca(const std::string& nome, const std::string& printer_id) {
    return backend.insert("pracas", {{"tenant_id", tenant}, {"nome", nome}, {"printer_id", printer_id}})["id"];
  }
  // Kitchen items of the printer that failed to print.
  void add_failed_items(const std::string& printer_id, int count) {
    // One venda holds all count items, and each item is marked as sent to the kitchen with status
    // ticket_falhou against the printer.
    std::string venda = backend.insert("vendas", {{"tenant_id", tenant}, {"mesa", 4}})["id"];
    for (int i = 0; i < count; ++i) {
      backend.insert("vendas_itens", {{"tenant_id", tenant},
                                      {"venda_id", venda},
                                      {"printer_id", printer_id},
                                      {"enviado_cozinha", true},
                                      {"comunicacao_status", "ticket_falhou"}});
    }
  }

  // One pass uses services and context as they stand at the call, so rows and the clock must be
  // set before it.
  void pass() { printers::refresh_bridge_status(services, context); }
  // Only the value that steady_now reports moves; no real time passes.
  void advance(std::chrono::steady_clock::duration by) { now_offset += by; }

  // The PATCH bodies sent for one printer row, in order.
  std::vector<json::Json> patches(const std::string& printer_id) const {
    std::vector<json::Json> bodies;
    for (const auto& entry : backend.requests("/rest/v1/printers")) {
      // Only PATCH requests whose query targets exactly this id count, in the order the backend
      // logged them.
      if (entry.method == "PATCH" && entry.query == "id=eq." + printer_id) bodies.push_back(entry.json_body());
    }
    return bodies;
  }
  std::string column(const std::string& printer_id, const std::string& name) const {
    // value() throws if the row is missing, and any value that is not a string, numbers included,
    // reads as "null".
    json::Json row = backend.row("printers", printer_id).value();
    const json::Json& value = row[name];
    return value.is_string() ? value.get<std::string>() : "null";
  }

  fake::FakeBackend backend;
  std::shared_ptr<const HttpClient> client = std::make_shared<HttpClient>();
  std::string tenant;
  fake::PairedComputer paired;
  RecordingAppHandle app;
  FakeUsb usb;
  ScriptedSerialPorts serial;
  FakeSpooler spooler;
  LoopbackProber prober;
  FixtureArp arp;
  TempDir data;
  // The cache path comes from data, so data must stay declared before macs.
  printer_health::MacCache macs{[path = data.path() / "printer-macs.json"] { return std::optional(path); }};
  printers::CheckRecords records;
  // steady_now reports the steady clock's epoch plus this offset, which starts at one hour.
  std::chrono::steady_clock::duration now_offset{std::chrono::hours(1)};
  // services is built from members declared above it, and members are initialized in declaration
  // order, so it must stay below them.
  printers::CheckServices services{
      .app = app,
      .client = client,
      .settings = backend.settings(),
      .runtime = shared_runtime(),
      .devices = {&printers::system_dialer(), &usb, &serial, &spooler},
      .local_address = [] { return printers::parse_ipv4("127.0.0.1"); },
      .prober = prober,
      .arp = arp,
      .macs = macs,
      .records = records,
      .steady_now = [this] { return std::chrono::steady_clock::time_point(now_offset); },
  };
  // context is assigned in the constructor body once tenant and paired exist.
  print_bridge::ChildTaskContext context;
};

}  // namespace mesalo::testing
