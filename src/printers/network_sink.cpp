/*
 * Opens a raw TCP byte sink to a printer by trying the resolved addresses in order. Writes go
 * through the connection with a per-write time limit, and flush has nothing buffered to push.
 */
#include "printers/network_sink.hpp"

namespace mesalo::printers {

SinkResult NetworkSink::write(std::span<const std::uint8_t> bytes) {
  return connection_.write_all_within(bytes, kNetworkWriteLimit);
}

std::expected<std::unique_ptr<ByteSink>, std::string> open_network_sink(const std::string& host,
                                                                        std::uint16_t port,
                                                                        NetworkDialer& dialer) {
  auto addresses = dialer.resolve(host, port);
  if (!addresses) return std::unexpected(addresses.error());
  // This text is only returned when resolution succeeds with an empty address list.
  std::string last_error = "could not resolve to any addresses";
  for (const SocketAddress& address : *addresses) {
    auto connection = dialer.connect(address, kNetworkConnectLimit);
    // The first address that connects wins, and later addresses are never tried.
    if (connection) return std::make_unique<NetworkSink>(std::move(*connection));
    last_error = connection.error();
  }
  return std::unexpected(last_error);
}

}  // namespace mesalo::printers
