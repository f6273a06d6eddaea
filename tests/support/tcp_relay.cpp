/*
 * Relays TCP connections from a loopback listener on a free port to a loopback target port,
 * optionally ending TLS on the client side, and holds each chunk for a set delay before passing it
 * on. An acceptor thread takes connections and starts one worker thread for each. Every worker
 * runs relay, which polls both sockets, queues what it reads with a due time and writes it out
 * once due. The destructor sets stopping_, shuts down the listener to wake accept, and joins the
 * acceptor and then every worker.
 */
#include "support/tcp_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <stdexcept>

#include "support/no_sigpipe.hpp"

namespace mesalo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The port is left zero, so the kernel picks a free one, and getsockname reads it back into port.
int listen_on_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Answers -1 instead of throwing, so the acceptor can drop one client and go on.
int connect_to_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Disables Nagle's algorithm, so small chunks are sent at once instead of being held back.
void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may write only part of the data, hence the loop; MSG_NOSIGNAL stops a closed peer from
    // raising SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One side of a relayed connection: a plain socket, or a socket under TLS.
struct Side {
  int fd = -1;
  SSL* ssl = nullptr;

  // TLS may already hold decrypted bytes that poll cannot see on the socket, so they are checked
  // separately.
  bool has_buffered() const { return ssl != nullptr && SSL_pending(ssl) > 0; }
  // Bytes read, or nothing when the side closed or failed.
  std::optional<std::string> read() const {
    char buffer[16384];
    int n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                           : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
    // A close, an error, or any result of SSL_read that is not positive is reported as nothing.
    if (n <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  bool write(std::string_view data) const {
    if (ssl == nullptr) return send_all(fd, data);
    // A single SSL_write counts as success only when it wrote the whole chunk.
    return SSL_write(ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
  }
};

// A chunk that was read, and the time from which it may be passed on.
struct Held {
  Clock::time_point due;
  std::string data;
};

}  // namespace

struct TcpRelay::TlsContext {
  SSL_CTX* context = nullptr;
  ~TlsContext() {
    if (context != nullptr) SSL_CTX_free(context);
  }
};

TcpRelay::TcpRelay(Options options) : options_(std::move(options)) {
  if (options_.tls) {
    tls_ = std::make_unique<TlsContext>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    if (tls_->context == nullptr ||
        SSL_CTX_use_certificate_chain_file(tls_->context, options_.tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->context, options_.tls->private_key.c_str(), SSL_FILETYPE_PEM) !=
            1) {
      throw std::runtime_error("cannot load the relay's TLS identity");
    }
  }
  // The TLS identity is loaded first, so a bad certificate or key throws before any socket exists.
  listener_ = listen_on_loopback(port_);
  // The relay's threads (workers start from the acceptor and inherit it) write with SSL_write,
  // which cannot pass MSG_NOSIGNAL.
  acceptor_ = std::thread([this] {
    block_sigpipe_in_this_thread();
    accept_loop();
  });
}

TcpRelay::~TcpRelay() {
  // stopping_ is set before the shutdown, so that once accept fails the loop exits instead of
  // accepting again.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  // The list is taken under the lock and joined outside it. Each worker checks stopping_ on every
  // pass, and each poll waits at most 100 ms.
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.thread.join();
  ::close(listener_);
}

void TcpRelay::accept_loop() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Counts every accepted client, including those dropped because the target could not be
    // reached.
    ++accepted_;
    int target = connect_to_loopback(options_.target_port);
    if (target < 0) {
      ::close(client);
      continue;
    }
    no_delay(client);
    no_delay(target);
    std::lock_guard lock(mutex_);
    // Workers of connections that ended are joined here, so a run of many connections does not
    // pile them up.
    std::erase_if(workers_, [](Worker& worker) {
      // done is set only after relay has returned, so this join does not block.
      if (!worker.done->load()) return false;
      worker.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The worker owns both descriptors; relay closes them.
    workers_.push_back(Worker{std::thread([this, client, target, done] {
                                relay(client, target);
                                done->store(true);
                              }),
                              done});
  }
}

void TcpRelay::relay(int client_fd, int target_fd) {
  Side client{client_fd, nullptr};
  Side target{target_fd, nullptr};
  // TLS is used only toward the client; the target always gets plain bytes.
  if (tls_) {
    client.ssl = SSL_new(tls_->context);
    SSL_set_fd(client.ssl, client_fd);
    // When the handshake fails, both sockets are closed and the worker ends.
    if (SSL_accept(client.ssl) != 1) {
      SSL_free(client.ssl);
      ::close(client_fd);
      ::close(target_fd);
      return;
    }
  }
  std::deque<Held> to_target;
  std::deque<Held> to_client;
  bool client_open = true;
  bool target_open = true;
  while (!stopping_) {
    // Everything held that is due goes on.
    const auto now = Clock::now();
    // Writes the due chunks in order. After a write fails, that side counts as closed and its
    // remaining due chunks are dropped.
    auto pass = [&](std::deque<Held>& queue, const Side& to, bool& open) {
      while (!queue.empty() && queue.front().due <= now) {
        if (open && !to.write(queue.front().data)) open = false;
        queue.pop_front();
      }
    };
    pass(to_target, target, target_open);
    pass(to_client, client, client_open);
    // A side that closed ends the relay once what it sent has been passed on.
    if ((!client_open && to_target.empty()) || (!target_open && to_client.empty())) break;

    // Waits at most 100 ms, or until the earliest chunk is due. Rounding up keeps poll from waking
    // just before that time and looping for nothing.
    auto wait = std::chrono::milliseconds(100);
    for (const auto* queue : {&to_target, &to_client}) {
      if (!queue->empty())
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(queue->front().due - now));
    }
    // A side that has closed is polled for no events, and its revents are ignored below.
    pollfd fds[2] = {{client_fd, static_cast<short>(client_open ? POLLIN : 0), 0},
                     {target_fd, static_cast<short>(target_open ? POLLIN : 0), 0}};
    const bool buffered = client_open && client.has_buffered();
    // When decrypted bytes are already waiting, poll does not block; a chunk that is already
    // overdue gives a negative wait, which is clamped to 0.
    int ready = ::poll(fds, 2, buffered ? 0 : static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    if (ready < 0 && errno != EINTR) break;
    // Both directions share one due time measured after poll; with a 200 ms delay, a chunk read at
    // time t leaves no earlier than t + 200 ms.
    const auto due = Clock::now() + options_.delay;
    // A hang-up or error also triggers a read, which then fails and marks the side closed.
    if (client_open && (buffered || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)) {
      if (auto data = client.read()) {
        to_target.push_back({due, std::move(*data)});
      } else {
        client_open = false;
      }
    }
    if (target_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (auto data = target.read()) {
        to_client.push_back({due, std::move(*data)});
      } else {
        target_open = false;
      }
    }
  }
  if (client.ssl != nullptr) {
    // SSL_shutdown sends the TLS close notice before the socket is closed.
    SSL_shutdown(client.ssl);
    SSL_free(client.ssl);
  }
  ::close(client_fd);
  ::close(target_fd);
}

}  // namespace mesalo::testing
