/*
 * Converts between dotted-decimal text, four octets and a 32-bit host-order number, and finds this
 * computer's IPv4 address by letting the kernel choose a route. parse_ipv4 accepts only the strict
 * four-part form, and searchable_local_address filters the found address before a /24 search.
 */
#include "printers/ipv4.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mesalo::printers {

std::string Ipv4Address::text() const {
  return fmt::format("{}.{}.{}.{}", octets[0], octets[1], octets[2], octets[3]);
}

std::uint32_t Ipv4Address::host_order() const {
  return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
         std::uint32_t{octets[3]};
}

Ipv4Address Ipv4Address::with_host(std::uint8_t host) const {
  Ipv4Address other = *this;
  other.octets[3] = host;
  return other;
}

std::optional<Ipv4Address> parse_ipv4(std::string_view text) {
  Ipv4Address address;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // Reading stops after a fourth digit, so an overlong run is caught below without overflowing
    // value; leading zeros pass, so "010" reads as 10.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    address.octets[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
  }
  // Anything after the fourth number, such as a fifth part or a ":port", makes the whole text
  // invalid.
  if (i != text.size()) return std::nullopt;
  return address;
}

std::optional<Ipv4Address> find_local_ipv4() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<Ipv4Address> found;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in route{};
  route.sin_family = AF_INET;
  route.sin_port = htons(80);
  inet_pton(AF_INET, "8.8.8.8", &route.sin_addr);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // connect on a UDP socket only picks a route and a source address, which getsockname then reads
  // back; any failing step leaves found empty.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&route), sizeof route) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET) {
    std::uint32_t value = ntohl(local.sin_addr.s_addr);
    found = Ipv4Address{{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
  }
  ::close(fd);
  return found;
}

std::optional<Ipv4Address> searchable_local_address(const LocalAddressProvider& provider) {
  std::optional<Ipv4Address> local = provider();
  // host_order() is 0 only when all four octets are 0.
  if (local && local->host_order() == 0) return std::nullopt;
  return local;
}

}  // namespace mesalo::printers
