#pragma once
// The seam between printer code and the system's resolver and TCP connect.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "printers/tcp_connection.hpp"

namespace mesalo::printers {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  // "127.0.0.1:9100" or "[::1]:9100".
  std::string to_string() const;
  static SocketAddress ipv4(std::uint32_t host_order_address, std::uint16_t port);
};

class NetworkDialer {
 public:
  virtual ~NetworkDialer() = default;
  // Every address of host and port, in the resolver's order; an error text when resolution fails.
  virtual std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                                         std::uint16_t port) = 0;
  // Connects within `limit`; the error is the system's text.
  virtual std::expected<TcpConnection, std::string> connect(const SocketAddress& address,
                                                            std::chrono::milliseconds limit) = 0;
};

// getaddrinfo and non-blocking connect.
class SystemDialer : public NetworkDialer {
 public:
  std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                                 std::uint16_t port) override;
  std::expected<TcpConnection, std::string> connect(const SocketAddress& address,
                                                    std::chrono::milliseconds limit) override;
};

NetworkDialer& system_dialer();

}  // namespace mesalo::printers
