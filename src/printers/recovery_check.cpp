#include "printers/recovery_check.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "printers/local_listings.hpp"
#include "printers/printer_target.hpp"
#include "printers/winspool_listing.hpp"
#include "support/text.hpp"

namespace mesalo::printers {
namespace {

std::string listing_key(std::string_view text) {
  return text::to_lower(text::trim(text));
}

std::set<std::string> keys_of(const std::vector<DeviceEntry>& entries) {
  std::set<std::string> keys;
  for (const DeviceEntry& entry : entries) keys.insert(listing_key(entry.target));
  return keys;
}

template <class Fill>
Presence look_up(std::optional<std::set<std::string>>& set, const std::string& key, Fill fill) {
  if (!set) set = fill();
  return set->contains(key) ? Presence::Listed : Presence::Absent;
}

}  // namespace

Presence discover_local_devices(ListingCache& cache, std::string_view address, const PrinterDevices& devices) {
  std::string key = listing_key(address);
  PrinterTarget target = parse_printer_target(address);
  if (std::holds_alternative<NetworkTarget>(target)) return Presence::Network;
  if (std::holds_alternative<UsbTarget>(target)) {
    return look_up(cache.usb, key, [&] { return keys_of(list_usb_entries(*devices.usb).dispositivos); });
  }
  if (std::holds_alternative<SerialTarget>(target)) {
    return look_up(cache.serial, key,
                   [&] { return keys_of(list_serial_entries(*devices.serial_ports).dispositivos); });
  }
  return look_up(cache.spooler, key, [&] {
    auto entries = enum_winspool_printers(*devices.spooler);
    return entries ? keys_of(*entries) : std::set<std::string>{};
  });
}

bool probe_tcp_reachable(const std::string& host, std::uint16_t port, NetworkDialer& dialer) {
  auto addresses = dialer.resolve(host, port);
  if (!addresses || addresses->empty()) return false;
  return dialer.connect(addresses->front(), kRecoveryConnectLimit).has_value();
}

std::vector<bool> probe_recovery_targets(const std::vector<std::string>& addresses,
                                         const std::vector<Presence>& presences, NetworkDialer& dialer) {
  std::vector<char> found(addresses.size(), 0);
  auto answer = [&](std::size_t i) {
    Presence presence = i < presences.size() ? presences[i] : Presence::Absent;
    if (presence == Presence::Listed) {
      found[i] = 1;
    } else if (presence == Presence::Network) {
      PrinterTarget target = parse_printer_target(addresses[i]);
      if (const auto* network = std::get_if<NetworkTarget>(&target))
        found[i] = probe_tcp_reachable(network->host, network->port, dialer) ? 1 : 0;
    }
  };
  for (std::size_t start = 0; start < addresses.size(); start += kRecoveryProbeThreads) {
    std::size_t end = std::min(addresses.size(), start + kRecoveryProbeThreads);
    std::vector<std::jthread> threads;  // joined, in order, when the scope ends
    for (std::size_t i = start; i < end; ++i) {
      try {
        threads.emplace_back(answer, i);
      } catch (const std::system_error&) {
        answer(i);
      }
    }
  }
  return std::vector<bool>(found.begin(), found.end());
}

std::vector<bool> scan_recovery_devices(const std::vector<std::string>& addresses, const PrinterDevices& devices) {
  ListingCache cache;
  std::vector<Presence> presences;
  presences.reserve(addresses.size());
  for (const std::string& address : addresses) presences.push_back(discover_local_devices(cache, address, devices));
  return probe_recovery_targets(addresses, presences, *devices.dialer);
}

std::expected<std::vector<bool>, std::string> run_recovery_scan_job(Runtime& runtime,
                                                                    std::vector<std::string> addresses,
                                                                    const PrinterDevices& devices) {
  return runtime
      .spawn_blocking([addresses = std::move(addresses), devices] { return scan_recovery_devices(addresses, devices); })
      .join();
}

}  // namespace mesalo::printers
