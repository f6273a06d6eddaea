#pragma once
// One TCP stream to a printer, closed when the object goes away.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace mesalo::printers {

class TcpConnection {
 public:
  explicit TcpConnection(int fd) : fd_(fd) {}
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  std::expected<void, std::string> set_read_timeout(std::chrono::milliseconds limit);
  std::expected<void, std::string> set_write_timeout(std::chrono::milliseconds limit);
  // Writes every byte, resuming after interruptions and partial writes. A write time-out
  // fails with the system's text.
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
  // The same, but the whole write must finish within `limit`; otherwise it fails with the
  // system's time-out text.
  std::expected<void, std::string> write_all_within(std::span<const std::uint8_t> bytes,
                                                    std::chrono::milliseconds limit);
  // One read of at most buffer.size() bytes; 0 means the peer closed the stream.
  std::expected<std::size_t, std::string> read_some(std::span<std::uint8_t> buffer);

  int fd() const { return fd_; }

 private:
  std::expected<void, std::string> send_all(std::span<const std::uint8_t> bytes,
                                            std::optional<std::chrono::steady_clock::time_point> deadline);

  int fd_ = -1;
};

}  // namespace mesalo::printers
