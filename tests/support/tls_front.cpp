/*
 * Terminates TLS on a loopback port and pipes each connection, decrypted, to a plain peer. The
 * constructor loads the certificate and key, binds a listener and starts accept_loop, which hands
 * every accepted socket to a relay thread kept in relays_ under mutex_. Each relay copies bytes
 * both ways until either side closes, then sends a TLS close. The destructor sets stopping_, which
 * the loops check between their 50 ms polls, and joins every thread.
 */
#include "support/tls_front.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace mesalo::testing {

struct TlsFront::Context {
  SSL_CTX* ctx = nullptr;
  ~Context() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

namespace {

int connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops over short sends; MSG_NOSIGNAL turns a write to a closed peer into an error rather than
// SIGPIPE.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TlsFront::TlsFront(const TestCertificateAuthority& ca, std::uint16_t inner_port)
    : context_(std::make_unique<Context>()), inner_port_(inner_port) {
  // OpenSSL writes to the socket with plain write(): a client that hung up must not end the
  // test program.
  signal(SIGPIPE, SIG_IGN);
  context_->ctx = SSL_CTX_new(TLS_server_method());
  if (!context_->ctx ||
      SSL_CTX_use_certificate_file(context_->ctx, ca.server_certificate().c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_->ctx, ca.server_key().c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TLS context");
  }
  // The zeroed address has port 0, so the kernel picks a free port, which getsockname then reads
  // back into port_.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    throw std::runtime_error("TLS listener");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Joining the acceptor first means no relay thread is added while relays_ is being joined; relays
// leave once they see stopping_ or their socket fails.
TlsFront::~TlsFront() {
  stopping_.store(true);
  acceptor_.join();
  close(listen_fd_);
  std::lock_guard lock(mutex_);
  for (auto& relay : relays_) relay.join();
}

std::string TlsFront::url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

void TlsFront::accept_loop() {
  while (!stopping_.load()) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void TlsFront::relay(int client_fd) {
  // The five-second receive timeout bounds how long SSL_accept and SSL_read can block on a silent
  // client, and so how long the destructor can wait.
  timeval timeout{5, 0};
  setsockopt(client_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  SSL* ssl = SSL_new(context_->ctx);
  SSL_set_fd(ssl, client_fd);
  int inner = -1;
  if (SSL_accept(ssl) == 1 && (inner = connect_loopback(inner_port_)) >= 0) {
    std::vector<char> buffer(16 * 1024);
    bool open = true;
    while (open && !stopping_.load()) {
      // Decrypted bytes OpenSSL already holds are invisible to poll, so they are read first
      // without waiting.
      if (SSL_pending(ssl) == 0) {
        pollfd fds[2] = {{client_fd, POLLIN, 0}, {inner, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0) continue;
        // Peer data wins when both sides are ready; recv returning 0 means the peer closed, which
        // ends the loop and sends a TLS close below.
        if (fds[1].revents != 0) {
          ssize_t n = recv(inner, buffer.data(), buffer.size(), 0);
          if (n <= 0) break;
          if (SSL_write(ssl, buffer.data(), static_cast<int>(n)) <= 0) break;
          continue;
        }
        if (fds[0].revents == 0) continue;
      }
      int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
      open = n > 0 && write_all(inner, buffer.data(), static_cast<std::size_t>(n));
    }
    SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
  if (inner >= 0) close(inner);
  close(client_fd);
}

}  // namespace mesalo::testing
