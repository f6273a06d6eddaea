#pragma once
// Which printers of a replaced computer this computer can reach: a spooler, USB or serial
// address counts when this computer's current listing holds the same address text; a network
// address when a TCP connection to it succeeds within 800 ms. The connection attempts of one
// check all run at once in one poll loop.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "printers/connect_sweep.hpp"
#include "printers/open_byte_sink.hpp"
#include "support/runtime.hpp"

namespace mesalo::printers {

inline constexpr std::chrono::milliseconds kRecoveryConnectLimit{800};

enum class Presence : std::uint8_t { Absent = 0, Listed = 1, Network = 2 };

// The listings read during one check, each at most once, as trimmed lower-case target texts.
struct ListingCache {
  std::optional<std::set<std::string>> usb;
  std::optional<std::set<std::string>> serial;
  std::optional<std::set<std::string>> spooler;
};

// The presence code of one address; reads the listing of its kind the first time it is needed.
Presence discover_local_devices(ListingCache& cache, std::string_view address, const PrinterDevices& devices);

// The flags for the addresses and their codes. Each network address is resolved (host names
// at the same time, one scoped thread each; a thread that cannot be started resolves on the
// caller's), its first address only is kept, and all of them are then tried at once through
// `prober`, each within kRecoveryConnectLimit.
std::vector<bool> probe_recovery_targets(const std::vector<std::string>& addresses,
                                         const std::vector<Presence>& presences, NetworkDialer& dialer,
                                         ConnectProber& prober = system_connect_prober());

// One flag per address, in order; every listing error or connection failure is "not found".
std::vector<bool> scan_recovery_devices(const std::vector<std::string>& addresses,
                                        const PrinterDevices& devices,
                                        ConnectProber& prober = system_connect_prober());

// The check as one job of the blocking pool; the error is the run time's for a job that died.
std::expected<std::vector<bool>, std::string> run_recovery_scan_job(
    Runtime& runtime, std::vector<std::string> addresses, const PrinterDevices& devices,
    ConnectProber& prober = system_connect_prober());

}  // namespace mesalo::printers
