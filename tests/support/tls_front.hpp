#pragma once
// HTTPS in front of a plain loopback peer: accepts TLS on 127.0.0.1 with the test CA's server
// certificate and relays each connection, decrypted, to the peer's port. When the peer closes
// (or cuts a body short) the TLS connection closes the same way.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_ca.hpp"

namespace mesalo::testing {

class TlsFront {
 public:
  // Throws std::runtime_error when the listener or the TLS context cannot be set up.
  TlsFront(const TestCertificateAuthority& ca, std::uint16_t inner_port);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:{port}"
  std::string url() const;

 private:
  struct Context;
  void accept_loop();
  void relay(int client_fd);

  std::unique_ptr<Context> context_;
  std::uint16_t inner_port_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace mesalo::testing
