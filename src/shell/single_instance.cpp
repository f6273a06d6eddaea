/*
 * Implements the one-instance handshake. take_instance_lock prepares the folder, then tries a
 * non-blocking exclusive flock. The holder keeps that descriptor in FirstStart and serves the
 * socket through InstanceServer. Any other start sends its JSON-encoded SecondStart with hand_over
 * and needs a one-byte receipt back. listen_again rebuilds the socket under the descriptor number
 * the reader already watches.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "config/app_identity.hpp"
#include "support/json.hpp"

namespace mesalo::shell {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";

// Reads errno when called. Code that closes a descriptor first either saves and restores errno
// (take_instance_lock) or builds the text before the close (listen).
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must hold the path plus its terminating NUL, so a path whose length equals the array
  // size is already refused. The copy below includes the NUL.
  if (text.size() >= sizeof(address.sun_path)) return std::unexpected("caminho do soquete longo demais: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Waits up to `limit_ms` for `fd` to become readable; false on time-out or error.
bool wait_readable(int fd, int limit_ms) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  // A signal restarts the wait with the full limit.
  do {
    ready = ::poll(&entry, 1, limit_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Waits up to `limit_ms` for the running instance's receipt. Reading is shut before the last
// look: from then on its send of the receipt fails (and it drops the message), so a receipt it
// managed to send is one found here, and "not confirmed" never meets a start that went ahead.
bool receipt_taken(int fd, int limit_ms) {
  // The result of the wait is ignored because the non-blocking recv below decides alone; a
  // time-out just means it finds nothing.
  wait_readable(fd, limit_ms);
  ::shutdown(fd, SHUT_RD);
  char receipt = 0;
  ssize_t got;
  do {
    got = ::recv(fd, &receipt, 1, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // Only one byte equal to kHandOverReceipt counts as confirmed. An empty read (the peer closed
  // without answering), an error or any other byte does not.
  return got == 1 && receipt == kHandOverReceipt;
}

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE failure instead of a SIGPIPE. Short sends resume
    // where they stopped.
    ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::filesystem::path instance_folder(const EnvLookup& env) {
  std::string name(app_identity::identifier);
  // Only an absolute value is used. For example, "/run/user/1000" gives /run/user/1000/ plus the
  // identifier. An unset, empty or relative value falls back to /tmp, with "-" and the effective
  // uid appended, such as "-1000".
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
    return std::filesystem::path(*runtime) / name;
  }
  return std::filesystem::path("/tmp") / (name + "-" + std::to_string(::geteuid()));
}

std::expected<void, std::string> prepare_instance_folder(const std::filesystem::path& folder) {
  // EEXIST passes so that an existing folder still gets the checks below. lstat keeps a symlink
  // from passing as a folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text("mkdir"));
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(errno_text("lstat"));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.string() + " não é uma pasta");
  if (info.st_uid != ::geteuid()) return std::unexpected(folder.string() + " pertence a outro usuário");
  // For example, a folder left at 0755 has group and other bits 0055, so it is narrowed to 0700; a
  // folder already at 0700 is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(errno_text("chmod"));
  return {};
}

std::string encode_second_start(const SecondStart& start) {
  json::Json message = json::Json::object();
  message["args"] = start.args;
  message["cwd"] = start.cwd;
  return json::dump(message);
}

std::expected<SecondStart, std::string> decode_second_start(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json::Json* args = json::member(*parsed, "args");
  auto cwd = json::string_member(*parsed, "cwd");
  // Both members are required: `args` as an array and `cwd` as a string. A single non-string
  // argument rejects the whole message rather than being skipped.
  if (!args || !args->is_array() || !cwd) return std::unexpected(std::string("mensagem sem `args` ou `cwd`"));
  SecondStart start{{}, *cwd};
  for (const json::Json& arg : *args) {
    if (!arg.is_string()) return std::unexpected(std::string("argumento que não é texto"));
    start.args.push_back(arg.get<std::string>());
  }
  return start;
}

std::expected<std::optional<FirstStart>, std::string> take_instance_lock(const std::filesystem::path& folder) {
  if (auto ready = prepare_instance_folder(folder); !ready) return std::unexpected(ready.error());
  std::filesystem::path path = folder / kLockName;
  // O_NOFOLLOW refuses a symlink in place of the lock file. The descriptor must stay open in
  // FirstStart, since the flock lasts only while it does.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text("open"));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FirstStart{fd};
  int error = errno;
  ::close(fd);
  // EWOULDBLOCK means another process holds the lock. That is the second-start case, returned as
  // an empty optional rather than an error.
  if (error == EWOULDBLOCK) return std::optional<FirstStart>();
  errno = error;
  return std::unexpected(errno_text("flock"));
}

void release_instance_lock(FirstStart& lock) {
  if (lock.lock_fd >= 0) ::close(lock.lock_fd);
  lock.lock_fd = -1;
}

// For callers that must be the running instance, a lock held elsewhere becomes an error.
std::expected<FirstStart, std::string> retake_instance_lock(const std::filesystem::path& folder) {
  auto lock = take_instance_lock(folder);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return std::unexpected(std::string("outra instância tem a trava"));
  return **lock;
}

std::expected<void, std::string> hand_over(const std::filesystem::path& folder, const SecondStart& start,
                                           std::chrono::milliseconds patience) {
  auto address = socket_address(folder / kSocketName);
  if (!address) return std::unexpected(address.error());
  std::string message = encode_second_start(start);
  if (message.size() > kMaxHandOverBytes) return std::unexpected(std::string("argumentos grandes demais"));

  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text("socket"));
    // Once connected, there is no retry. The message is sent once, SHUT_WR marks its end for the
    // reader, and the receipt wait gets the full `patience` again, not what remains of the
    // deadline.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      bool sent = send_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
      bool received = sent && receipt_taken(fd, static_cast<int>(patience.count()));
      ::close(fd);
      if (received) return {};
      return std::unexpected(std::string("a instância em execução não confirmou a entrega"));
    }
    int error = errno;
    ::close(fd);
    // Only ENOENT (no socket file yet), ECONNREFUSED (nobody listening) and EAGAIN are retried,
    // every 50 ms until the deadline. Any other connect error fails at once.
    bool may_be_starting = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
    if (!may_be_starting || std::chrono::steady_clock::now() >= deadline) {
      errno = error;
      return std::unexpected(errno_text("connect"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::expected<InstanceServer, std::string> InstanceServer::listen(const std::filesystem::path& folder) {
  std::filesystem::path path = folder / kSocketName;
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  // A socket left by an instance that died; the lock proves nobody listens on it.
  ::unlink(path.c_str());
  // Non-blocking so that the reader's accept never stalls. Without the unlink above, bind would
  // fail on the existing file.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 16) != 0) {
    std::string error = errno_text("bind/listen");
    ::close(fd);
    return std::unexpected(error);
  }
  return InstanceServer(fd, path);
}

// The moved-from object gets -1, so only one destructor ever closes the socket.
InstanceServer::InstanceServer(InstanceServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), socket_path_(std::move(other.socket_path_)) {}

InstanceServer::~InstanceServer() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> listen_again(const InstanceServer& server) {
  // listen unlinks the current socket file and binds a new socket at the same path. dup3 then
  // closes the old socket behind server.fd() and puts the new one there, and `fresh` closes only
  // its own extra descriptor when it goes.
  auto fresh = InstanceServer::listen(server.socket_path().parent_path());
  if (!fresh) return std::unexpected(fresh.error());
  // The fresh socket takes the old descriptor's number, so whoever watches it goes on.
  if (::dup3(fresh->fd(), server.fd(), O_CLOEXEC) < 0) return std::unexpected(errno_text("dup3"));
  return {};
}

}  // namespace mesalo::shell
