/*
 * Runs many non-blocking TCP connects from one thread: probe_print_port keeps a descriptor-bounded
 * number of attempts open, polls them for writability until the nearest deadline, and records per
 * address whether the connect completed without a socket error. sweep_subnet builds the /24
 * candidate list around the local address, hands it to a prober, and maps the per-index flags back
 * to addresses.
 */
#include "printers/connect_sweep.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/file_limit.hpp"

namespace mesalo::printers {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Descriptors left for the rest of the program while a sweep runs.
constexpr std::size_t kDescriptorReserve = 64;

// One pending connect: its socket, its position in the caller's list so results stay in order, and
// when it is given up.
struct Attempt {
  int fd;
  std::size_t index;
  SteadyClock::time_point deadline;
};

std::size_t usable_descriptors(std::size_t wanted) {
  std::size_t limit = raise_open_file_limit();
  // With a limit of 1024, 960 sockets may be open; a limit of 64 or less still allows one, and the
  // result never exceeds the wanted count.
  std::size_t spare = limit > kDescriptorReserve ? limit - kDescriptorReserve : 1;
  return std::clamp<std::size_t>(spare, 1, wanted);
}

// A writable non-blocking socket may have failed instead of connecting; SO_ERROR tells which, and
// a failing getsockopt counts as not connected.
bool connected_now(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

// A max_open of 0 becomes 1, so a sweep can always start an attempt.
PollingConnectProber::PollingConnectProber(std::size_t max_open) : max_open_(std::max<std::size_t>(1, max_open)) {}

std::vector<bool> PollingConnectProber::probe_print_port(const std::vector<SocketAddress>& addresses,
                                                         std::chrono::milliseconds limit) {
  std::vector<bool> reached(addresses.size(), false);
  const std::size_t cap = usable_descriptors(max_open_);
  std::vector<Attempt> open;
  std::vector<pollfd> watched;
  std::size_t next = 0;

  while (next < addresses.size() || !open.empty()) {
    // Start attempts while there is room; a descriptor shortage waits for running ones to end.
    while (next < addresses.size() && open.size() < cap) {
      const SocketAddress& address = addresses[next];
      int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) {
        // Out of descriptors with attempts still running: stop starting new ones and retry this
        // same address once some close. With nothing open no descriptor will be freed, so the
        // address is skipped as unreached.
        if ((errno == EMFILE || errno == ENFILE) && !open.empty()) break;
        ++next;
        continue;
      }
      std::size_t index = next++;
      // A connect may complete immediately, as on loopback; it is counted at once and never
      // polled.
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
        reached[index] = true;
        ::close(fd);
      } else if (errno == EINPROGRESS) {
        open.push_back({fd, index, SteadyClock::now() + limit});
      } else {
        ::close(fd);
      }
    }
    // Every started address settled immediately or was skipped, so the outer condition decides
    // whether to start more or finish.
    if (open.empty()) continue;

    auto soonest = std::min_element(open.begin(), open.end(), [](const Attempt& a, const Attempt& b) {
                     return a.deadline < b.deadline;
                   })->deadline;
    // Polls only until the nearest deadline, rounded up so 0.3 ms left waits 1 ms instead of 0; a
    // deadline already passed gives a zero wait.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - SteadyClock::now());
    watched.clear();
    for (const Attempt& attempt : open) watched.push_back({attempt.fd, POLLOUT, 0});
    int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::max<std::int64_t>(0, wait.count())));
    // Whether poll failed or was interrupted, a non-positive ready makes the loop below ignore
    // revents, so that round only closes attempts past their deadline.
    if (ready < 0 && errno != EINTR) ready = 0;

    auto now = SteadyClock::now();
    std::vector<Attempt> still_open;
    for (std::size_t i = 0; i < open.size(); ++i) {
      const Attempt& attempt = open[i];
      // watched[i] belongs to open[i] because both were filled in the same order this round; any
      // revents, including POLLERR or POLLHUP, ends the attempt and connected_now decides the
      // flag.
      if (ready > 0 && watched[i].revents != 0) {
        reached[attempt.index] = connected_now(attempt.fd);
        ::close(attempt.fd);
      } else if (now >= attempt.deadline) {
        ::close(attempt.fd);
      } else {
        still_open.push_back(attempt);
      }
    }
    // Attempts neither finished nor expired carry over, and the loop then refills the freed slots.
    open.swap(still_open);
  }
  return reached;
}

ConnectProber& system_connect_prober() {
  static PollingConnectProber prober;
  return prober;
}

std::vector<Ipv4Address> sweep_subnet(const Ipv4Address& local, std::uint16_t port, ConnectProber& prober,
                                      std::chrono::milliseconds limit) {
  std::vector<Ipv4Address> hosts;
  std::vector<SocketAddress> addresses;
  for (unsigned host = 1; host <= 254; ++host) {
    // Skipping the local host leaves 253 candidates, or 254 when the local last number is 0 or
    // 255.
    if (host == local.octets[3]) continue;
    Ipv4Address candidate = local.with_host(static_cast<std::uint8_t>(host));
    hosts.push_back(candidate);
    addresses.push_back(SocketAddress::ipv4(candidate.host_order(), port));
  }
  std::vector<bool> reached = prober.probe_print_port(addresses, limit);
  std::vector<Ipv4Address> found;
  // reached is indexed like hosts; if a prober returns fewer flags, the hosts past its end are not
  // reported.
  for (std::size_t i = 0; i < hosts.size() && i < reached.size(); ++i) {
    if (reached[i]) found.push_back(hosts[i]);
  }
  return found;
}

}  // namespace mesalo::printers
