/*
 * Follows a network printer whose address changed by matching MAC addresses. learn_printer_mac
 * records the MAC while the printer still answers. rediscover_printer later sweeps the local
 * subnet at the printer's port and matches the answering hosts against the ARP table. It then
 * patches the backend row, logs, notifies, and measures the status at the new host.
 */
#include "printers/rediscovery.hpp"

#include <vector>

#include <fmt/format.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "printer_health/query_jobs.hpp"
#include "state/log.hpp"

namespace mesalo::printers {

void learn_printer_mac(const CheckServices& services, const std::string& printer_id, const std::string& host) {
  auto mac = printer_health::run_mac_lookup_job(services.runtime, services.arp, host);
  // The first test is the job's result and the second is whether a MAC was found; only when both
  // hold is the MAC saved.
  if (mac && *mac) services.macs.save_printer_mac(printer_id, **mac);
}

std::optional<PrinterMove> rediscover_printer(const CheckServices& services, std::string_view access_token,
                                              const std::string& printer_id, const std::string& printer_name,
                                              const std::string& address, const NetworkTarget& target,
                                              const std::string& mac) {
  auto local = searchable_local_address(services.local_address);
  // With no local address to search from, or no host answering, the ARP table is not read and
  // nothing changes.
  if (!local) return std::nullopt;
  std::vector<Ipv4Address> answered = sweep_subnet(*local, target.port, services.prober, kRediscoveryProbeLimit);
  if (answered.empty()) return std::nullopt;

  auto table = services.runtime.spawn_blocking([&arp = services.arp] { return arp.read_arp_table(); }).join();
  if (!table) return std::nullopt;
  std::optional<std::string> found;
  for (const Ipv4Address& host : answered) {
    std::string text = host.text();
    auto entry = table->find(text);
    // The MAC is compared as exact text, and the first answering host in sweep order wins.
    if (entry != table->end() && entry->second == mac) {
      found = std::move(text);
      break;
    }
  }
  // Finding the printer at its old host means it did not move, so nothing is patched.
  if (!found || *found == target.host) return std::nullopt;

  std::string new_address =
      address.find(':') != std::string::npos ? fmt::format("{}:{}", *found, target.port) : *found;
  HttpRequest patch = backend::build_patch_request(
      services.settings.api_key, access_token,
      backend::Url::rest(services.settings.backend_url, "printers").eq("id", printer_id).str());
  json::Json body = json::Json::object();
  body["address"] = new_address;
  backend::set_json_body(patch, body);
  // The backend must accept the change before anything is logged or announced, so a refused change
  // announces nothing.
  if (!backend::judge_status(services.client->send(patch), backend::Judgement::SuccessStatus)) return std::nullopt;

  state::log_info(
      fmt::format("[print-bridge] Printer {} moved {} -> {} (same MAC {})", printer_name, address, new_address, mac));
  (void)services.app.notify(fmt::format("Impressora {} encontrada", printer_name),
                            fmt::format("Mudou de endereço na rede ({}). Já foi atualizada.", *found));

  auto status = printer_health::run_status_query_job(services.runtime, *found, target.port, *services.devices.dialer);
  // A failed status query still returns the move, with kStatusNoStatus.
  return PrinterMove{std::move(new_address), status ? *status : kStatusNoStatus};
}

}  // namespace mesalo::printers
