#pragma once
// The spooler's byte-sink driver: writes collect in memory and each flush sends them as one raw
// job, so every printed paper is exactly one job.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "printers/byte_sink.hpp"
#include "winspool/spooler.hpp"

namespace mesalo::printers {

inline constexpr const char* kJobDocumentName = "Mesalo Impressão";

class WinspoolDriver final : public ByteSink {
 public:
  WinspoolDriver(std::string name, winspool::Spooler& spooler) : name_(std::move(name)), spooler_(&spooler) {}

  SinkResult write(std::span<const std::uint8_t> bytes) override;
  // Sends the buffer as one raw job and empties it; an empty buffer touches nothing.
  SinkResult flush() override;

  const std::string& name() const { return name_; }
  const std::vector<std::uint8_t>& buffer() const { return buffer_; }

 private:
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  winspool::Spooler* spooler_;
};

// The driver for a spooler printer, after checking that the printer opens.
std::expected<std::unique_ptr<ByteSink>, std::string> open_winspool_sink(const std::string& name,
                                                                         winspool::Spooler& spooler);

}  // namespace mesalo::printers
