/*
 * Decides, for each address of a replaced computer, whether this computer can still reach that
 * printer. Each address first gets a presence code. Network addresses are only marked, while USB,
 * serial and spooler addresses are looked up in this computer's listing of their kind, read lazily
 * at most once per check into a shared cache. The network addresses are then resolved in parallel,
 * all connection attempts go to the prober together, and the results are written back by position.
 * The whole check can also run as one blocking-pool job.
 */
#include "printers/recovery_check.hpp"

#include <system_error>
#include <thread>

#include "printers/ipv4.hpp"
#include "printers/local_listings.hpp"
#include "printers/printer_target.hpp"
#include "printers/winspool_listing.hpp"
#include "support/text.hpp"

namespace mesalo::printers {
namespace {

// Both sides are trimmed and lower-cased, so "serial:/dev/ttyUSB0 " matches a listed
// "serial:/dev/ttyUSB0". The kind itself is still chosen from the untrimmed text.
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
  // `fill` runs only while the slot is empty, so a second address of the same kind reuses the
  // first read. A spooler listing that failed stores an empty set and is not read again.
  if (!set) set = fill();
  return set->contains(key) ? Presence::Listed : Presence::Absent;
}

std::optional<SocketAddress> first_address(const NetworkTarget& target, NetworkDialer& dialer) {
  auto addresses = dialer.resolve(target.host, target.port);
  // A failed or empty resolution gives no address, which leaves that printer not found.
  if (!addresses || addresses->empty()) return std::nullopt;
  return addresses->front();
}

// Dotted-decimal hosts need no resolver; names are looked up all at once, one scoped thread
// each, so a slow resolver costs one look-up's time rather than one per name.
std::vector<std::optional<SocketAddress>> resolve_first_addresses(const std::vector<NetworkTarget>& targets,
                                                                  NetworkDialer& dialer) {
  std::vector<std::optional<SocketAddress>> resolved(targets.size());
  {
    // The threads join when this block closes, which is why the block ends before `resolved` is
    // returned. Each thread writes only its own slot i, so no lock is needed.
    std::vector<std::jthread> lookups;  // all joined before `resolved` is read
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (auto numeric = parse_ipv4(targets[i].host)) {
        resolved[i] = SocketAddress::ipv4(numeric->host_order(), targets[i].port);
        continue;
      }
      auto look_up_one = [&, i] { resolved[i] = first_address(targets[i], dialer); };
      try {
        lookups.emplace_back(look_up_one);
      } catch (const std::system_error&) {
        // Runs the look-up on the caller's thread when a thread cannot be started: slower, but the
        // look-up is not lost.
        look_up_one();
      }
    }
  }
  return resolved;
}

}  // namespace

Presence discover_local_devices(ListingCache& cache, std::string_view address, const PrinterDevices& devices) {
  std::string key = listing_key(address);
  PrinterTarget target = parse_printer_target(address);
  // No listing is read for a network address; probe_recovery_targets decides its reachability.
  if (std::holds_alternative<NetworkTarget>(target)) return Presence::Network;
  if (std::holds_alternative<UsbTarget>(target)) {
    return look_up(cache.usb, key, [&] { return keys_of(list_usb_entries(*devices.usb).dispositivos); });
  }
  if (std::holds_alternative<SerialTarget>(target)) {
    return look_up(cache.serial, key,
                   [&] { return keys_of(list_serial_entries(*devices.serial_ports).dispositivos); });
  }
  // Anything not network, USB or serial is a spooler address.
  return look_up(cache.spooler, key, [&] {
    auto entries = enum_winspool_printers(*devices.spooler);
    return entries ? keys_of(*entries) : std::set<std::string>{};
  });
}

std::vector<bool> probe_recovery_targets(const std::vector<std::string>& addresses,
                                         const std::vector<Presence>& presences, NetworkDialer& dialer,
                                         ConnectProber& prober) {
  std::vector<bool> found(addresses.size(), false);
  std::vector<std::size_t> positions;
  std::vector<NetworkTarget> targets;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // A missing presence code counts as Absent, so when `presences` is shorter, the remaining
    // flags stay false.
    Presence presence = i < presences.size() ? presences[i] : Presence::Absent;
    if (presence == Presence::Listed) {
      found[i] = true;
    } else if (presence == Presence::Network) {
      PrinterTarget target = parse_printer_target(addresses[i]);
      // The address is parsed again because only its text was kept. The get_if check keeps
      // `positions` and `targets` the same length.
      if (auto* network = std::get_if<NetworkTarget>(&target)) {
        positions.push_back(i);
        targets.push_back(std::move(*network));
      }
    }
  }

  std::vector<std::optional<SocketAddress>> resolved = resolve_first_addresses(targets, dialer);
  std::vector<SocketAddress> attempts;
  std::vector<std::size_t> attempt_positions;
  // Unresolved targets are dropped. attempt_positions maps each attempt back to its address index:
  // for [spooler, hostA, hostB] with hostA unresolved, attempts is [hostB] and attempt_positions
  // is [2].
  for (std::size_t k = 0; k < resolved.size(); ++k) {
    if (!resolved[k]) continue;
    attempts.push_back(*resolved[k]);
    attempt_positions.push_back(positions[k]);
  }
  std::vector<bool> reached = prober.probe_print_port(attempts, kRecoveryConnectLimit);
  // Bounded by both sizes, so a shorter answer from the prober leaves the remaining network flags
  // false.
  for (std::size_t k = 0; k < attempt_positions.size() && k < reached.size(); ++k) {
    found[attempt_positions[k]] = reached[k];
  }
  return found;
}

std::vector<bool> scan_recovery_devices(const std::vector<std::string>& addresses,
                                        const PrinterDevices& devices, ConnectProber& prober) {
  // A fresh cache for each scan, so every check reads the current listings.
  ListingCache cache;
  std::vector<Presence> presences;
  presences.reserve(addresses.size());
  for (const std::string& address : addresses)
    presences.push_back(discover_local_devices(cache, address, devices));
  return probe_recovery_targets(addresses, presences, *devices.dialer, prober);
}

std::expected<std::vector<bool>, std::string> run_recovery_scan_job(Runtime& runtime,
                                                                    std::vector<std::string> addresses,
                                                                    const PrinterDevices& devices,
                                                                    ConnectProber& prober) {
  return runtime
      .spawn_blocking([addresses = std::move(addresses), devices, &prober] {
        return scan_recovery_devices(addresses, devices, prober);
      })
      .join();
}

}  // namespace mesalo::printers
