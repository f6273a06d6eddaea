#pragma once
// A connection prober for tests: it passes loopback addresses (127.0.0.0/8) to the real
// polling prober and refuses every other address without touching it, noting each address it
// was handed so a test can see what a sweep tried.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "printers/connect_sweep.hpp"

namespace mesalo::testing {

class LoopbackProber final : public printers::ConnectProber {
 public:
  explicit LoopbackProber(std::size_t max_open = 256) : real_(max_open) {}

  std::vector<bool> probe_print_port(const std::vector<printers::SocketAddress>& addresses,
                                     std::chrono::milliseconds limit) override {
    std::vector<printers::SocketAddress> allowed;
    std::vector<std::size_t> positions;
    {
      std::lock_guard lock(mutex_);
      ++sweeps_;
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        tried_.push_back(addresses[i].to_string());
        if (is_loopback(addresses[i])) {
          allowed.push_back(addresses[i]);
          positions.push_back(i);
        } else {
          refused_.push_back(addresses[i].to_string());
        }
      }
    }
    std::vector<bool> reached(addresses.size(), false);
    std::vector<bool> answers = real_.probe_print_port(allowed, limit);
    for (std::size_t i = 0; i < positions.size(); ++i) reached[positions[i]] = answers[i];
    return reached;
  }

  // "127.0.0.5:PORT" texts of every address handed in, in order.
  std::vector<std::string> tried() const {
    std::lock_guard lock(mutex_);
    return tried_;
  }
  // Addresses outside loopback that were handed in (and not probed). Should stay empty.
  std::vector<std::string> refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }
  std::size_t sweeps() const {
    std::lock_guard lock(mutex_);
    return sweeps_;
  }

 private:
  static bool is_loopback(const printers::SocketAddress& address) {
    if (address.storage.ss_family != AF_INET) return false;
    sockaddr_in in{};
    std::memcpy(&in, &address.storage, sizeof in);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }

  printers::PollingConnectProber real_;
  mutable std::mutex mutex_;
  std::vector<std::string> tried_;
  std::vector<std::string> refused_;
  std::size_t sweeps_ = 0;
};

}  // namespace mesalo::testing
