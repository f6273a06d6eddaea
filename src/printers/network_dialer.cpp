/*
 * Implements the system dialer over POSIX sockets. resolve asks getaddrinfo for TCP addresses and
 * copies each into a self-contained SocketAddress. connect opens a non-blocking socket so the
 * handshake can be bounded by a deadline, then switches the socket back to blocking before
 * returning it inside a TcpConnection. Errors are returned as the system's text through the
 * os_error helpers. SocketAddress keeps the raw sockaddr_storage with its length, and
 * system_dialer answers one shared instance.
 */
#include "printers/network_dialer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "printers/os_error.hpp"

namespace mesalo::printers {

std::string SocketAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    sockaddr_in in{};
    // Copying into a typed struct avoids reading the storage through a mismatched pointer type.
    std::memcpy(&in, &storage, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(in.sin_port));
  }
  if (storage.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &storage, sizeof in6);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    // IPv6 text is bracketed so the colon before the port stays unambiguous.
    return fmt::format("[{}]:{}", text, ntohs(in6.sin6_port));
  }
  return "?";
}

SocketAddress SocketAddress::ipv4(std::uint32_t host_order_address, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(host_order_address);
  SocketAddress address;
  std::memcpy(&address.storage, &in, sizeof in);
  address.length = sizeof in;
  return address;
}

std::expected<std::vector<SocketAddress>, std::string> SystemDialer::resolve(const std::string& host,
                                                                             std::uint16_t port) {
  // getaddrinfo takes a C string, so an embedded NUL would silently cut the name short. Such names
  // are refused before the lookup.
  if (host.find('\0') != std::string::npos) {
    return std::unexpected(std::string("host name contains a NUL byte"));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // EAI_SYSTEM means the real cause is in errno, which gai_strerror does not describe.
    std::string reason = rc == EAI_SYSTEM ? last_os_error_text() : std::string(gai_strerror(rc));
    return std::unexpected(fmt::format("failed to lookup address information: {}", reason));
  }
  std::vector<SocketAddress> addresses;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    // An entry longer than the storage is skipped rather than truncated.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(list);
  return addresses;
}

std::expected<TcpConnection, std::string> SystemDialer::connect(const SocketAddress& address,
                                                                std::chrono::milliseconds limit) {
  int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(last_os_error_text());
  TcpConnection connection(fd);

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect. Any other errno is an immediate
    // failure.
    if (errno != EINPROGRESS) return std::unexpected(last_os_error_text());
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Rounding the remainder up keeps a 0.4 ms remainder as a 1 ms poll instead of a 0 ms poll
      // that would report a timeout early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(os_error_text(ETIMEDOUT));
      pollfd p{fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      // A signal that interrupts poll restarts the wait with only the time that is left, so the
      // total wait stays within limit.
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected(last_os_error_text());
      if (ready == 0) return std::unexpected(os_error_text(ETIMEDOUT));
      break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the connect finished. SO_ERROR holds its outcome, for example a
    // refused connection.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      return std::unexpected(last_os_error_text());
    if (error != 0) return std::unexpected(os_error_text(error));
  }

  int flags = fcntl(fd, F_GETFL);
  // The connection is handed over in blocking mode, so callers' reads and writes wait normally.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_os_error_text());
  return connection;
}

NetworkDialer& system_dialer() {
  // The function-local static is built on the first call, and every caller shares it.
  static SystemDialer dialer;
  return dialer;
}

}  // namespace mesalo::printers
