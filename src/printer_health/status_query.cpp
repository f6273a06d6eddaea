/*
 * Asks a network printer for its state or its model over one TCP connection. query_printer_status
 * turns the replies to requests 2 and 4 into a status code. It also remembers, per host and port,
 * the printers that answered neither validly, and on later calls returns kStatusNoStatus right
 * after connecting without sending anything. query_printer_model checks one status reply, sends
 * the model request and collects the reply until a NUL, a byte cap or a deadline.
 */
#include "printer_health/status_query.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "printer_health/printable_name.hpp"

namespace mesalo::printer_health {
namespace {

// Shared by every thread; entries are only added, and only reset_no_status_set removes them.
struct NoStatusSet {
  std::mutex mutex;
  std::set<std::string> keys;
};

NoStatusSet& no_status_set() {
  static NoStatusSet set;
  return set;
}

std::string no_status_key(const std::string& host, std::uint16_t port) {
  return fmt::format("{}:{}", host, port);
}

std::optional<printers::TcpConnection> connect_first_address(const std::string& host, std::uint16_t port,
                                                             printers::NetworkDialer& dialer,
                                                             std::chrono::milliseconds limit) {
  // Only the first resolved address is tried; a failure there is not retried on the others.
  auto addresses = dialer.resolve(host, port);
  if (!addresses || addresses->empty()) return std::nullopt;
  auto connection = dialer.connect(addresses->front(), limit);
  if (!connection) return std::nullopt;
  return std::move(*connection);
}

bool paper_end_flag(std::uint8_t reply) {
  // 0x72 gives true, while 0x32 (only 0x20 of the two bits) gives false.
  return (reply & 0x60) == 0x60;
}

}  // namespace

bool is_valid_status_reply(std::uint8_t reply) {
  // Bits outside the mask are ignored: 0x12 and 0x16 pass, and 0x13 fails.
  return (reply & 0x93) == 0x12;
}

std::pair<bool, std::uint8_t> send_dle_eot(printers::TcpConnection& connection, std::uint8_t n) {
  const std::array<std::uint8_t, 3> request{0x10, 0x04, n};
  if (!connection.write_all(request)) return {false, 0};
  std::array<std::uint8_t, 1> reply{};
  auto read = connection.read_some(reply);
  // A failed read, or a read of zero bytes, counts like a failed write.
  if (!read || *read != 1) return {false, 0};
  return {true, reply[0]};
}

printers::StatusCode query_printer_status(const std::string& host, std::uint16_t port,
                                          printers::NetworkDialer& dialer) {
  auto connection = connect_first_address(host, port, dialer, kStatusConnectLimit);
  // Reachability is tested before the set, so a remembered printer that is offline still reports
  // unreachable.
  if (!connection) return printers::kStatusUnreachable;

  std::string key = no_status_key(host, port);
  {
    std::lock_guard lock(no_status_set().mutex);
    if (no_status_set().keys.contains(key)) return printers::kStatusNoStatus;
  }

  (void)connection->set_read_timeout(kStatusReplyLimit);
  (void)connection->set_write_timeout(kStatusReplyLimit);

  // Both requests are always sent, even when the first one gets no reply.
  auto [offline_sent, offline] = send_dle_eot(*connection, 2);
  auto [paper_sent, paper] = send_dle_eot(*connection, 4);
  bool offline_valid = offline_sent && is_valid_status_reply(offline);
  bool paper_valid = paper_sent && is_valid_status_reply(paper);
  bool paper_end = paper_valid && paper_end_flag(paper);

  // A valid reply to request 2 wins. Cover open is tested before paper out, and the paper-end bits
  // from request 4 count only after both.
  if (offline_valid) {
    if ((offline & 0x04) != 0) return printers::kStatusCoverOpen;
    if ((offline & 0x20) != 0) return printers::kStatusPaperOut;
    return paper_end ? printers::kStatusPaperOut : printers::kStatusReady;
  }
  // Reached only when request 2 failed and request 4 replied validly.
  if (paper_valid) return paper_end ? printers::kStatusPaperOut : printers::kStatusReady;

  // Remembered until reset_no_status_set, so this printer is not asked again.
  std::lock_guard lock(no_status_set().mutex);
  no_status_set().keys.insert(key);
  return printers::kStatusNoStatus;
}

std::optional<std::string> query_printer_model(const std::string& host, std::uint16_t port,
                                               printers::NetworkDialer& dialer,
                                               std::chrono::milliseconds overall) {
  // The deadline starts before the connect, so the connect time counts against `overall`.
  const auto deadline = std::chrono::steady_clock::now() + overall;
  auto connection = connect_first_address(host, port, dialer, kModelConnectLimit);
  if (!connection) return std::nullopt;
  (void)connection->set_read_timeout(kModelReplyLimit);
  (void)connection->set_write_timeout(kModelReplyLimit);

  auto [valid, reply] = send_dle_eot(*connection, 1);
  if (!valid || !is_valid_status_reply(reply)) return std::nullopt;

  const std::array<std::uint8_t, 3> request{0x1D, 0x49, 0x43};
  if (!connection->write_all(request)) return std::nullopt;

  std::vector<std::uint8_t> collected;
  // The cap is checked before each read of up to 64 bytes, so up to 191 bytes can be gathered.
  while (collected.size() < 128) {
    // Each read waits its own limit, cut short where the whole query's limit ends first.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Rounding up turns a sub-millisecond remainder into a 1 ms read instead of skipping it.
    if (left.count() <= 0) break;
    (void)connection->set_read_timeout(std::min(left, kModelReplyLimit));
    std::array<std::uint8_t, 64> chunk{};
    auto read = connection->read_some(chunk);
    // An error, a timeout or a closed connection ends the gathering and keeps what has arrived.
    if (!read || *read == 0) break;
    auto got = std::span(chunk).first(*read);
    collected.insert(collected.end(), got.begin(), got.end());
    // Bytes after the NUL in this chunk stay in collected; sanitize_printable_name cuts them off.
    if (std::find(got.begin(), got.end(), std::uint8_t{0}) != got.end()) break;
  }
  // Nothing collected, or nothing readable, gives nothing.
  return sanitize_printable_name(collected);
}

bool is_in_no_status_set(const std::string& host, std::uint16_t port) {
  std::lock_guard lock(no_status_set().mutex);
  return no_status_set().keys.contains(no_status_key(host, port));
}

// Clears every entry, so each printer is asked for its status again.
void reset_no_status_set() {
  std::lock_guard lock(no_status_set().mutex);
  no_status_set().keys.clear();
}

}  // namespace mesalo::printer_health
