#pragma once
// The network driver: raw TCP to a printer's port (9100 by default).
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "printers/byte_sink.hpp"
#include "printers/network_dialer.hpp"

namespace mesalo::printers {

// Connecting gives up after this long on each address: the system's own limit can be minutes.
inline constexpr std::chrono::milliseconds kNetworkConnectLimit{20'000};
// Each write must finish within this, or it fails with the system's time-out text.
inline constexpr std::chrono::milliseconds kNetworkWriteLimit{5'000};

class NetworkSink final : public ByteSink {
 public:
  explicit NetworkSink(TcpConnection connection) : connection_(std::move(connection)) {}
  SinkResult write(std::span<const std::uint8_t> bytes) override;
  SinkResult flush() override { return {}; }

 private:
  TcpConnection connection_;
};

// Resolves the host and tries every address in turn. The error is the resolver's text, or the
// last address's connect failure. Not yet wrapped in "IO error: {}".
std::expected<std::unique_ptr<ByteSink>, std::string> open_network_sink(const std::string& host,
                                                                        std::uint16_t port,
                                                                        NetworkDialer& dialer);

}  // namespace mesalo::printers
