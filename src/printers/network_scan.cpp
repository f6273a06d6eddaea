/*
 * Searches this computer's /24 for hosts accepting connections on the scan's port. The result is
 * used two ways: as a JSON device listing for the window, and as dashboard printers after each
 * found host is asked for its model.
 */
#include "printers/network_scan.hpp"

#include <vector>

#include "printer_health/status_query.hpp"

namespace mesalo::printers {

DeviceListing scan_local_network(const NetworkScan& scan) {
  auto local = searchable_local_address(scan.local_address);
  // Without a local address nothing is probed, and only the error listing is returned.
  if (!local) return device_listing_error(std::string(kNoActiveNetwork));
  DeviceListing listing;
  for (const Ipv4Address& host : sweep_subnet(*local, scan.port, scan.prober, kScanProbeLimit)) {
    std::string text = host.text();
    // The bare address serves as both target and label.
    listing.dispositivos.push_back({text, text});
  }
  return listing;
}

json::Json scan_network_printers(const NetworkScan& scan) {
  return to_json(scan_local_network(scan));
}

SearchStepResult discover_network_for_painel(Runtime& runtime, const NetworkScan& scan, NetworkDialer& dialer) {
  DeviceListing listing = scan_local_network(scan);
  std::vector<TaskHandle<std::optional<std::string>>> queries;
  for (const DeviceEntry& entry : listing.dispositivos) {
    // Every query is started before any is joined, so they all run concurrently. The dialer is
    // captured by reference and must outlive the joins below.
    queries.push_back(runtime.spawn_blocking([address = entry.target, port = scan.port, &dialer] {
      return printer_health::query_printer_model(address, port, dialer);
    }));
  }
  SearchStepResult result{{}, listing.erro};
  for (std::size_t i = 0; i < queries.size(); ++i) {
    auto model = queries[i].join();
    // The outer empty value means the job died, so the host is dropped. An inner empty value means
    // no model is known, and the label then falls back to the address.
    if (!model) continue;
    const std::string& address = listing.dispositivos[i].target;
    result.printers.push_back({address, model->value_or(address), *model, "network"});
  }
  return result;
}

}  // namespace mesalo::printers
