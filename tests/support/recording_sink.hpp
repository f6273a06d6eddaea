#pragma once
// A byte sink that keeps every write apart, and can be told to fail a given write or the flush.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printers/byte_sink.hpp"

namespace mesalo::testing {

class RecordingSink : public printers::ByteSink {
 public:
  printers::SinkResult write(std::span<const std::uint8_t> bytes) override;
  printers::SinkResult flush() override;

  // Every byte written, in order.
  std::vector<std::uint8_t> bytes() const;

  std::vector<std::vector<std::uint8_t>> writes;  // the successful writes
  std::size_t write_calls = 0;
  std::size_t flushes = 0;
  std::size_t writes_before_flush = 0;  // successful writes when flush was first called

  // The write with this 0-based index fails with `failure` (and nothing after it succeeds).
  std::optional<std::size_t> fail_write_at;
  bool fail_flush = false;
  std::string failure = "Broken pipe (os error 32)";
};

}  // namespace mesalo::testing
