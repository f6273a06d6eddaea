#pragma once
// What the printer monitor and its per-printer checks work with, handed in so tests can point
// every part of it at loopback peers and fixtures.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "printer_health/arp_table.hpp"
#include "printer_health/mac_cache.hpp"
#include "printers/connect_sweep.hpp"
#include "printers/ipv4.hpp"
#include "printers/open_byte_sink.hpp"
#include "state/app_handle.hpp"
#include "support/http_client.hpp"
#include "support/runtime.hpp"
#include "support/service_settings.hpp"

namespace mesalo::printers {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// What the checks remember between passes, per printer id, each map behind its own mutex:
// consecutive unreachable checks of a network printer, and the last `estado` (with its time)
// and `papel_status` the backend accepted.
class CheckRecords {
 public:
  // Adds one unreachable check; the new count.
  std::uint32_t count_unreachable(const std::string& printer_id);
  void clear_unreachable(const std::string& printer_id);
  std::optional<std::uint32_t> unreachable_count(const std::string& printer_id) const;

  // Due when nothing is recorded, the text differs, or 60 whole seconds have passed.
  bool estado_due(const std::string& printer_id, std::string_view estado, std::chrono::steady_clock::time_point now) const;
  void estado_accepted(const std::string& printer_id, std::string estado, std::chrono::steady_clock::time_point at);
  // Due when nothing or another text is recorded.
  bool papel_status_due(const std::string& printer_id, std::string_view papel_status) const;
  void papel_status_accepted(const std::string& printer_id, std::string papel_status);

 private:
  mutable std::mutex failures_mutex_;
  std::map<std::string, std::uint32_t, std::less<>> failures_;
  mutable std::mutex estado_mutex_;
  std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>, std::less<>> estados_;
  mutable std::mutex papel_mutex_;
  std::map<std::string, std::string, std::less<>> papel_statuses_;
};

// The process's records, shared by every monitor.
CheckRecords& process_check_records();

struct CheckServices {
  state::AppHandle& app;
  std::shared_ptr<const HttpClient> client;
  ServiceSettings settings;
  Runtime& runtime = shared_runtime();
  PrinterDevices devices = system_printer_devices();
  // The re-discovery's sweep: this computer's address, and the prober of its /24.
  LocalAddressProvider local_address = find_local_ipv4;
  ConnectProber& prober = system_connect_prober();
  printer_health::ArpSource& arp = printer_health::system_arp_source();
  printer_health::MacCache& macs = printer_health::process_mac_cache();
  CheckRecords& records = process_check_records();
  // The monotonic clock of the records and of the dashboard back-off's `papel_status` key.
  SteadyNow steady_now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace mesalo::printers
