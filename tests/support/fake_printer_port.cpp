/*
 * Implements the scripted printer port. Each of the three calls first appends its journal line and
 * then answers from the fields the test set, so even a failed open is recorded. Every opened
 * transport is a SharedSink wrapped around the one RecordingSink held by the port, and that sink
 * outlives every handle.
 */
#include "support/fake_printer_port.hpp"

#include <fmt/format.h>

namespace mesalo::testing {

namespace {

// Forwards to a sink the port keeps, so the test can read it after the print dropped its handle.
class SharedSink : public printers::ByteSink {
 public:
  explicit SharedSink(std::shared_ptr<RecordingSink> target) : target_(std::move(target)) {}
  printers::SinkResult write(std::span<const std::uint8_t> bytes) override { return target_->write(bytes); }
  printers::SinkResult flush() override { return target_->flush(); }

 private:
  std::shared_ptr<RecordingSink> target_;
};

}  // namespace

tickets::PrinterKind FakePrinterPort::kind(std::string_view address) {
  calls.push_back(fmt::format("kind {}", address));
  const auto it = kinds.find(address);
  return it == kinds.end() ? tickets::PrinterKind::Network : it->second;
}

printers::StatusCode FakePrinterPort::query_status(std::string_view address) {
  calls.push_back(fmt::format("status {}", address));
  if (status_script.empty()) return status;
  // The script is used front first: a script of two codes answers them in order, and every later
  // call answers `status`.
  const std::uint8_t next = status_script.front();
  status_script.pop_front();
  return next;
}

std::expected<std::unique_ptr<printers::ByteSink>, std::string> FakePrinterPort::open_sink(
    std::string_view address) {
  calls.push_back(fmt::format("open {}", address));
  if (open_error) return std::unexpected(*open_error);
  return std::make_unique<SharedSink>(sink);
}

}  // namespace mesalo::testing
