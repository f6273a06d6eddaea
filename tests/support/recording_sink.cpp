/*
 * Keeps each successful write as its own chunk, and can fail the writes from a chosen index
 * onward, or the flush.
 */
#include "support/recording_sink.hpp"

namespace mesalo::testing {

printers::SinkResult RecordingSink::write(std::span<const std::uint8_t> bytes) {
  // Failed calls are counted too; with fail_write_at = 2, calls 0 and 1 are stored, while calls 2,
  // 3 and later fail and are not stored.
  const std::size_t index = write_calls++;
  if (fail_write_at && index >= *fail_write_at) return std::unexpected(failure);
  writes.emplace_back(bytes.begin(), bytes.end());
  return {};
}

printers::SinkResult RecordingSink::flush() {
  // Only the first flush sets writes_before_flush.
  if (flushes++ == 0) writes_before_flush = writes.size();
  if (fail_flush) return std::unexpected(failure);
  return {};
}

std::vector<std::uint8_t> RecordingSink::bytes() const {
  std::vector<std::uint8_t> all;
  for (const auto& chunk : writes) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

}  // namespace mesalo::testing
