#pragma once
// The spooler on Linux: a CUPS scheduler reached through libcups. Printer names go into IPP
// requests as data, never through a shell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winspool/spooler.hpp"

namespace mesalo::winspool {

// Why the printer list could not be read: the scheduler cannot be reached, or it answered the
// request with an error. CUPS's own text goes to the log.
inline constexpr std::string_view kPrintServiceDown = "o serviço de impressão não está rodando";
inline constexpr std::string_view kPrintServiceRefused =
    "o serviço de impressão recusou a consulta das impressoras";

class CupsSpooler final : public Spooler {
 public:
  // `server`: a Unix socket path or host name of the scheduler; empty means libcups's own
  // choice (CUPS_SERVER, client.conf, the local scheduler).
  explicit CupsSpooler(std::string server = {}) : server_(std::move(server)) {}

  // A failure reads kPrintServiceDown or kPrintServiceRefused.
  std::expected<std::vector<std::string>, std::string> list_printers() override;
  std::expected<std::unique_ptr<SpoolerPrinter>, std::string> open(const std::string& name) override;

 private:
  std::string server_;
};

// A CUPS printer state (3 idle, 4 processing, 5 stopped) and its state reasons as the status
// bits of a Windows spooler printer.
std::uint32_t cups_status_bits(int printer_state, const std::vector<std::string>& reasons);

Spooler& system_spooler();

}  // namespace mesalo::winspool
