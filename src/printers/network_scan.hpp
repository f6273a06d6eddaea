#pragma once
// The search for network printers: every other host of this computer's /24 is tried on the
// printers' raw port at once; those that accept a connection are listed.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "printers/connect_sweep.hpp"
#include "printers/device_listing.hpp"
#include "printers/found_printer.hpp"
#include "printers/ipv4.hpp"
#include "printers/network_dialer.hpp"
#include "printers/printer_target.hpp"
#include "support/json.hpp"
#include "support/runtime.hpp"

namespace mesalo::printers {

inline constexpr std::chrono::milliseconds kScanProbeLimit{400};
inline constexpr std::string_view kNoActiveNetwork =
    "este computador não tem uma conexão de rede ativa, então não foi possível procurar impressoras de rede";

// Where and how to search; the defaults are this computer's own address and port 9100.
struct NetworkScan {
  LocalAddressProvider local_address = find_local_ipv4;
  std::uint16_t port = kDefaultNetworkPort;
  ConnectProber& prober = system_connect_prober();
};

// The hosts that accepted, in ascending order, each as `target` and `label` (the bare
// address); the error listing "este computador não tem uma conexão de rede ativa, ..." when
// there is no local address. The local address itself is never tried.
DeviceListing scan_local_network(const NetworkScan& scan = {});

// The window's command: the listing's JSON form.
json::Json scan_network_printers(const NetworkScan& scan = {});

// The dashboard search's network step: the scan, then every found host asked for its model
// (on the scan's port) on the blocking pool, all at once; a host whose query job died is
// dropped. `erro` only when there is no local address.
SearchStepResult discover_network_for_painel(Runtime& runtime, const NetworkScan& scan = {},
                                             NetworkDialer& dialer = system_dialer());

}  // namespace mesalo::printers
