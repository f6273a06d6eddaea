#pragma once
// Asking a network printer itself, over a fresh TCP connection, for its paper and cover state
// (DLE EOT) and its model name (GS I).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "printers/network_dialer.hpp"
#include "printers/status_code.hpp"

namespace mesalo::printer_health {

inline constexpr std::chrono::milliseconds kStatusConnectLimit{1'500};
inline constexpr std::chrono::milliseconds kStatusReplyLimit{800};
inline constexpr std::chrono::milliseconds kModelConnectLimit{800};
inline constexpr std::chrono::milliseconds kModelReplyLimit{800};
// The whole model reply, however the printer paces it.
inline constexpr std::chrono::milliseconds kModelQueryLimit{3'000};

// Writes DLE EOT n and reads one reply byte: (true, byte) only when exactly one byte came.
std::pair<bool, std::uint8_t> send_dle_eot(printers::TcpConnection& connection, std::uint8_t n);

// A reply byte is valid when bits 0 and 7 are clear and bits 1 and 4 set.
bool is_valid_status_reply(std::uint8_t reply);

// 0 ready, 1 paper out, 2 cover open, 3 unreachable, 4 no status. Only the first resolved
// address is tried. A printer that answers neither request joins the process-wide no-status
// set and is answered 4 from then on without being asked. Blocking.
printers::StatusCode query_printer_status(const std::string& host, std::uint16_t port,
                                          printers::NetworkDialer& dialer = printers::system_dialer());

// The printer's model name (GS I 67), or nothing. Blocking: each read waits up to
// kModelReplyLimit, and the reply ends with what came within `overall` (a printer trickling
// its reply is not waited for).
std::optional<std::string> query_printer_model(const std::string& host, std::uint16_t port,
                                               printers::NetworkDialer& dialer = printers::system_dialer(),
                                               std::chrono::milliseconds overall = kModelQueryLimit);

// The no-status set, keyed "{host}:{port}".
bool is_in_no_status_set(const std::string& host, std::uint16_t port);
// Empties the no-status set; for tests.
void reset_no_status_set();

}  // namespace mesalo::printer_health
