#pragma once
// Following a network printer that got a new address from the router: its MAC is learned
// while it answers, and when it stops answering the /24 is swept at its port and the host
// carrying that MAC becomes its new address, at the backend too.
#include <optional>
#include <string>
#include <string_view>

#include "printers/check_services.hpp"
#include "printers/printer_target.hpp"
#include "printers/status_code.hpp"

namespace mesalo::printers {

inline constexpr std::chrono::milliseconds kRediscoveryProbeLimit{400};

// Looks the host up in the ARP table on the blocking pool and keeps the MAC found for the
// printer; nothing happens when there is none.
void learn_printer_mac(const CheckServices& services, const std::string& printer_id, const std::string& host);

struct PrinterMove {
  std::string address;  // the new address text, with ":port" when the old one had a port
  StatusCode status;    // measured at the new address (4 when that failed)
};

// Sweeps the /24 at the printer's port, reads the ARP table only when a host answered, and
// moves the printer to the first answering host with `mac` (when that is not where it already
// is): PATCH of the row's `address`, then the log line "[print-bridge] Printer {} moved {} ->
// {} (same MAC {})" and the notification "Impressora {} encontrada". Nothing when any step
// finds nothing or the backend does not take the change.
std::optional<PrinterMove> rediscover_printer(const CheckServices& services, std::string_view access_token,
                                              const std::string& printer_id, const std::string& printer_name,
                                              const std::string& address, const NetworkTarget& target,
                                              const std::string& mac);

}  // namespace mesalo::printers
