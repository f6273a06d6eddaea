#pragma once
// Fetching the update manifest and package: HTTPS only, peers verified, no redirects, and a
// size cap on every body.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mesalo::update {

struct DownloadOptions {
  // Certificate authorities to trust instead of the system's (a test CA); none in the program.
  std::optional<std::filesystem::path> ca_file{};
  std::chrono::milliseconds connect_timeout{10'000};
  // A transfer that moves no byte for this long is given up.
  std::chrono::milliseconds stall_timeout{60'000};
  // A transfer still running this long after it started is given up however fast it moves, so a
  // trickling answer cannot hold the one install for ever.
  std::chrono::milliseconds overall_timeout{30 * 60'000};
};

// Called once per received chunk: its length, and the body's announced length if any.
using ChunkProgress = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

// The body of a 200 answer, at most `max_bytes` long.
std::expected<std::string, std::string> fetch_text(const std::string& url, std::uint64_t max_bytes,
                                                   const DownloadOptions& options);

// Appends the body of a 200 answer to `fd`, at most `max_bytes`, reporting each chunk. Nothing
// of an answer with another status is written.
std::expected<void, std::string> download_to_fd(const std::string& url, int fd, std::uint64_t max_bytes,
                                                const ChunkProgress& progress,
                                                const DownloadOptions& options);

}  // namespace mesalo::update
