#pragma once
// A printer port whose answers are set by the test: the kind of each address, a script of status
// codes, an open failure; every paper lands in a RecordingSink. It notes every call in order, so
// tests can tell whether a printer was contacted at all.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/recording_sink.hpp"
#include "tickets/printer_port.hpp"

namespace mesalo::testing {

class FakePrinterPort : public tickets::PrinterPort {
 public:
  tickets::PrinterKind kind(std::string_view address) override;
  printers::StatusCode query_status(std::string_view address) override;
  std::expected<std::unique_ptr<printers::ByteSink>, std::string> open_sink(
      std::string_view address) override;

  // Kind per address; any other address is a network printer.
  std::map<std::string, tickets::PrinterKind, std::less<>> kinds;
  // Status answers in order; once used up, `status` answers.
  std::deque<printers::StatusCode> status_script;
  printers::StatusCode status = printers::kStatusReady;
  // When set, open_sink fails with this text.
  std::optional<std::string> open_error;
  // The sink every opened transport writes to.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

  // "kind ADDR", "status ADDR" and "open ADDR", in call order.
  std::vector<std::string> calls;
};

}  // namespace mesalo::testing
