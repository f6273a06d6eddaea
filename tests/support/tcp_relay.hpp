#pragma once
// A TCP relay on 127.0.0.1 in front of another loopback port, for measuring the program over a
// link that looks like a restaurant's internet: it can hold each direction's data for a while
// before passing it on (this kernel has no netem) or pass it at a bounded rate, and it can end
// TLS, so a plain peer such as the fake backend is reached over HTTPS. Relays chain: a delaying
// relay in front of a TLS relay delays the handshakes too. Counts the connections it accepted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mesalo::testing {

struct TlsIdentity {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path private_key;  // PEM
};

class TcpRelay {
 public:
  struct Options {
    std::uint16_t target_port = 0;
    // How long each chunk of data is held, in each direction.
    std::chrono::milliseconds delay{0};
    // The most bytes a second passed on in each direction (0: no bound). A bounded direction
    // reads only as fast as it passes on, so the sender's writes slow down as on a slow link.
    std::size_t bytes_per_second = 0;
    // When present, the accepted side speaks TLS with this identity; the target side is plain.
    std::optional<TlsIdentity> tls{};
  };

  explicit TcpRelay(Options options);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t accepted_connections() const { return accepted_.load(); }

 private:
  struct TlsContext;
  void accept_loop();
  void relay(int client, int target);

  Options options_;
  std::unique_ptr<TlsContext> tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::mutex mutex_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
  std::thread acceptor_;
};

}  // namespace mesalo::testing
