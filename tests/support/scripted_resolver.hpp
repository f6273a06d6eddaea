#pragma once
// A name resolver for tests: every host resolves to the addresses the test gave (or fails with
// its error), and what was asked is recorded; connecting stays the system's, on loopback, and
// each attempt is recorded too.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printers/network_dialer.hpp"

namespace mesalo::testing {

class ScriptedResolver : public printers::SystemDialer {
 public:
  explicit ScriptedResolver(std::vector<printers::SocketAddress> answer) : addresses(std::move(answer)) {}
  // Every host at 127.0.0.1 on `port`, whatever port was asked.
  static ScriptedResolver to_loopback_port(std::uint16_t port) {
    return ScriptedResolver({printers::SocketAddress::ipv4(0x7F000001, port)});
  }

  std::expected<std::vector<printers::SocketAddress>, std::string> resolve(const std::string& host,
                                                                           std::uint16_t port) override {
    resolved.emplace_back(host, port);
    if (error) return std::unexpected(*error);
    return addresses;
  }
  std::expected<printers::TcpConnection, std::string> connect(const printers::SocketAddress& address,
                                                              std::chrono::milliseconds limit) override {
    connects.emplace_back(address.to_string(), limit);
    return SystemDialer::connect(address, limit);
  }

  std::vector<printers::SocketAddress> addresses;
  // When set, every look-up fails with this text.
  std::optional<std::string> error;
  std::vector<std::pair<std::string, std::uint16_t>> resolved;
  // Each connection attempt: the address ("127.0.0.1:9100") and its time limit.
  std::vector<std::pair<std::string, std::chrono::milliseconds>> connects;
};

}  // namespace mesalo::testing
