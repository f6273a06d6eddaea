#pragma once
// IPv4 addresses as the network scan, the re-discovery and the ARP table use them, and the
// computer's own address on the network.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::printers {

struct Ipv4Address {
  std::array<std::uint8_t, 4> octets{};

  // Canonical dotted decimal, "192.168.0.10".
  std::string text() const;
  std::uint32_t host_order() const;
  // The address with the last number replaced: the host `host` of this address's /24.
  Ipv4Address with_host(std::uint8_t host) const;
  bool operator==(const Ipv4Address&) const = default;
};

// Four decimal numbers from 0 to 255 joined by "." (at most three digits each); nothing else.
std::optional<Ipv4Address> parse_ipv4(std::string_view text);

// Where a search gets this computer's own IPv4 address from; tests hand in a 127.0.0.x one.
using LocalAddressProvider = std::function<std::optional<Ipv4Address>()>;

// The local IPv4 address of the route towards the internet: a UDP socket "connected" to a
// public address (no datagram is sent) tells which interface the system would use. Nothing
// when there is no such route or the address is not IPv4.
std::optional<Ipv4Address> find_local_ipv4();

// The provider's address when its /24 can be searched: nothing when it has none, and nothing
// for 0.0.0.0 (what a default route without a source address gives).
std::optional<Ipv4Address> searchable_local_address(const LocalAddressProvider& provider);

}  // namespace mesalo::printers
