#pragma once
// Many TCP connection attempts at once, each under its own time limit: the network scan and
// the re-discovery of a moved printer. A connection that succeeds is closed at once; nothing
// is sent.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "printers/ipv4.hpp"
#include "printers/network_dialer.hpp"

namespace mesalo::printers {

class ConnectProber {
 public:
  virtual ~ConnectProber() = default;
  // One flag per address, in order: whether a TCP connection was established within `limit`
  // of its own attempt's start.
  virtual std::vector<bool> probe_print_port(const std::vector<SocketAddress>& addresses,
                                             std::chrono::milliseconds limit) = 0;
};

// Non-blocking sockets watched together by one poll loop on the calling thread. At most
// `max_open` sockets are open at once (fewer when the descriptor limit is low); the next
// attempt starts as soon as one ends. Each sweep first raises the soft descriptor limit if it
// is low.
class PollingConnectProber : public ConnectProber {
 public:
  explicit PollingConnectProber(std::size_t max_open = 256);
  std::vector<bool> probe_print_port(const std::vector<SocketAddress>& addresses,
                                     std::chrono::milliseconds limit) override;
  std::size_t max_open() const { return max_open_; }

 private:
  std::size_t max_open_;
};

ConnectProber& system_connect_prober();

// The hosts 1 to 254 of `local`'s /24 except `local` itself, probed at `port` all at once;
// those that accepted, in ascending order.
std::vector<Ipv4Address> sweep_subnet(const Ipv4Address& local, std::uint16_t port, ConnectProber& prober,
                                      std::chrono::milliseconds limit);

}  // namespace mesalo::printers
