/*
 * Wraps the status and model queries as blocking-pool jobs and waits for each one with join, so
 * callers still block until the answer arrives. The query's own result passes through unchanged
 * inside the expected.
 */
#include "printer_health/query_jobs.hpp"

#include "printer_health/status_query.hpp"
#include "printers/printer_target.hpp"

namespace mesalo::printer_health {

std::expected<printers::StatusCode, std::string> run_status_query_job(Runtime& runtime,
                                                                      const std::string& host,
                                                                      std::uint16_t port,
                                                                      printers::NetworkDialer& dialer) {
  // Host and port are copied into the job; dialer is captured by reference, which holds because
  // join returns only after the job ends.
  return runtime.spawn_blocking([host, port, &dialer] { return query_printer_status(host, port, dialer); })
      .join();
}

std::expected<std::optional<std::string>, std::string> run_model_query_job(Runtime& runtime,
                                                                           const std::string& address,
                                                                           printers::NetworkDialer& dialer) {
  // Only the host text and the fixed port are passed; query_printer_model's overall limit is left
  // to its default.
  return runtime
      .spawn_blocking(
          [address, &dialer] { return query_printer_model(address, printers::kDefaultNetworkPort, dialer); })
      .join();
}

}  // namespace mesalo::printer_health
