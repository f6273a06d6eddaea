#include "shell/second_start_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <vector>

namespace mesalo::shell {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Failures of accept that concern one connection only: the next accept may work at once.
bool transient_accept_error(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

std::expected<void, std::string> check_peer_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return std::unexpected(errno_text("SO_PEERCRED", errno));
  }
  if (credentials.uid != ::geteuid()) {
    return std::unexpected("recusado: processo de outro usuário (uid " + std::to_string(credentials.uid) +
                           ")");
  }
  return {};
}

// A connection whose message is still arriving.
struct Incoming {
  int fd;
  Clock::time_point deadline;
  std::string text;
};

enum class Progress { waiting, complete, failed };

// Reads what is there. `error` says why on failure.
Progress read_some(Incoming& connection, std::string& error) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::waiting;
      error = errno_text("recv", errno);
      return Progress::failed;
    }
    if (got == 0) return Progress::complete;
    if (connection.text.size() + static_cast<std::size_t>(got) > kMaxHandOverBytes) {
      error = "mensagem grande demais";
      return Progress::failed;
    }
    connection.text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool send_receipt(int fd) {
  for (;;) {
    ssize_t sent = ::send(fd, &kHandOverReceipt, 1, MSG_NOSIGNAL);
    if (sent == 1) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

// What the wake-up pipe carries.
constexpr char kStop = 1;
constexpr char kLookAgain = 2;

int millis_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

}  // namespace

int SecondStartReader::system_accept(int listening_fd) {
  return ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

std::expected<std::unique_ptr<SecondStartReader>, std::string> SecondStartReader::start(
    InstanceServer server, Deliver deliver, Report report, SecondStartLimits limits, Accept accept) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(errno_text("pipe2", errno));
  return std::unique_ptr<SecondStartReader>(new SecondStartReader(
      std::move(server), std::move(deliver), std::move(report), limits, std::move(accept), wake[0], wake[1]));
}

SecondStartReader::SecondStartReader(InstanceServer server, Deliver deliver, Report report,
                                     SecondStartLimits limits, Accept accept, int wake_read, int wake_write)
    : server_(std::move(server)),
      deliver_(std::move(deliver)),
      report_(std::move(report)),
      limits_(limits),
      accept_(std::move(accept)),
      wake_{wake_read, wake_write},
      thread_([this] { run(); }) {}

std::expected<void, std::string> SecondStartReader::listen_again() {
  auto fresh = shell::listen_again(server_);
  if (!fresh) return fresh;
  // A poll already waiting still watches the socket that was there before.
  char look_again = kLookAgain;
  [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &look_again, 1);
  return {};
}

SecondStartReader::~SecondStartReader() {
  char stop = kStop;
  [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void SecondStartReader::run() {
  std::vector<Incoming> incoming;
  // Accept waits until then after failing for want of a resource; a time passed: accepting.
  Clock::time_point accept_paused_until = Clock::time_point::min();
  bool accept_failure_reported = false;
  bool poll_failure_reported = false;

  auto refuse = [&](Incoming& connection, const std::string& why) {
    ::close(connection.fd);
    connection.fd = -1;
    report_("segunda execução recusada: " + why);
  };
  auto finish = [&](Incoming& connection) {
    auto start = decode_second_start(connection.text);
    if (!start) return refuse(connection, start.error());
    // Acted on only once the receipt is in the peer's hands. A peer that closed, or shut its
    // reading before its last look for the receipt, makes the send fail: it has already told
    // its user the hand-over failed, so delivering now would act on a start reported as lost.
    // One byte into a fresh socket's buffer: does not block.
    if (!send_receipt(connection.fd)) {
      return refuse(connection,
                    errno_text("o outro processo desistiu de esperar a confirmação (send)", errno));
    }
    ::close(connection.fd);
    connection.fd = -1;
    deliver_(std::move(*start));
  };

  for (;;) {
    auto now = Clock::now();
    const bool accept_paused = now < accept_paused_until;
    const bool accepting = !accept_paused && incoming.size() < limits_.max_connections;

    // The wake-up pipe, the listening socket while accepting, then each connection.
    std::vector<pollfd> watched;
    watched.push_back({wake_[0], POLLIN, 0});
    watched.push_back({accepting ? server_.fd() : -1, POLLIN, 0});
    int wait_ms = -1;
    if (accept_paused) wait_ms = millis_until(accept_paused_until, now);
    for (const Incoming& connection : incoming) {
      watched.push_back({connection.fd, POLLIN, 0});
      int left = millis_until(connection.deadline, now);
      wait_ms = wait_ms < 0 ? left : std::min(wait_ms, left);
    }
    if (::poll(watched.data(), watched.size(), wait_ms) < 0) {
      if (errno == EINTR) continue;
      // Only a shortage of kernel memory gets here: wait for it to pass.
      if (!poll_failure_reported) report_(errno_text("poll", errno) + "; tento de novo em instantes");
      poll_failure_reported = true;
      std::this_thread::sleep_for(limits_.accept_pause);
      continue;
    }
    poll_failure_reported = false;
    if (watched[0].revents != 0) {
      char wakes[16];
      ssize_t got = ::read(wake_[0], wakes, sizeof wakes);
      if (got > 0 && std::find(wakes, wakes + got, kStop) != wakes + got) break;
      continue;
    }

    now = Clock::now();
    for (std::size_t i = 0; i < incoming.size(); ++i) {
      Incoming& connection = incoming[i];
      if (watched[i + 2].revents != 0) {
        std::string error;
        Progress progress = read_some(connection, error);
        if (progress == Progress::complete)
          finish(connection);
        else if (progress == Progress::failed)
          refuse(connection, error);
      }
      if (connection.fd >= 0 && now >= connection.deadline) {
        refuse(connection, "mensagem incompleta (tempo esgotado)");
      }
    }
    std::erase_if(incoming, [](const Incoming& connection) { return connection.fd < 0; });

    if (!accepting || watched[1].revents == 0) continue;
    while (incoming.size() < limits_.max_connections) {
      int peer = accept_(server_.fd());
      if (peer < 0) {
        int error = errno;
        if (transient_accept_error(error)) break;
        // Out of descriptors or memory: the connection stays queued and the socket stays
        // readable, so trying again at once would only spin.
        if (!accept_failure_reported) {
          report_(errno_text("accept", error) + "; tento de novo em instantes");
          accept_failure_reported = true;
        }
        accept_paused_until = Clock::now() + limits_.accept_pause;
        break;
      }
      accept_failure_reported = false;
      Incoming connection{peer, Clock::now() + limits_.read_limit, {}};
      if (auto own = check_peer_user(peer); !own) {
        refuse(connection, own.error());
        continue;
      }
      incoming.push_back(std::move(connection));
    }
  }
  for (const Incoming& connection : incoming) ::close(connection.fd);
}

}  // namespace mesalo::shell
