#pragma once
// The status and model queries as jobs of the run time's blocking pool. The error is the run
// time's text for a job that died.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "printers/network_dialer.hpp"
#include "printers/status_code.hpp"
#include "support/runtime.hpp"

namespace mesalo::printer_health {

std::expected<printers::StatusCode, std::string> run_status_query_job(
    Runtime& runtime, const std::string& host, std::uint16_t port,
    printers::NetworkDialer& dialer = printers::system_dialer());

// The whole address text is the host, the port is 9100 (the scan hands in bare addresses).
std::expected<std::optional<std::string>, std::string> run_model_query_job(
    Runtime& runtime, const std::string& address,
    printers::NetworkDialer& dialer = printers::system_dialer());

}  // namespace mesalo::printer_health
