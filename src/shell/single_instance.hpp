#pragma once
// One running instance per user. The first start holds an exclusive lock on
// "instance.lock" and listens on the Unix socket "instance.sock", both in a folder of the
// user's run-time area readable by the user alone ($XDG_RUNTIME_DIR/com.mesalo.desktop, else
// /tmp/com.mesalo.desktop-UID). A later start finds the lock taken, hands its arguments and
// working folder to the first over the socket, and ends. The first accepts only a peer of its
// own user (the socket's peer credentials) and a message of bounded size.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/service_settings.hpp"

namespace mesalo::shell {

struct SecondStart {
  std::vector<std::string> args;  // the program's path first
  std::string cwd;
};

inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
// The running instance's answer to a message it took.
inline constexpr char kHandOverReceipt = '1';

// The folder of the instance objects (not created by this call).
std::filesystem::path instance_folder(const EnvLookup& env = process_env);

// Creates the folder with mode 0700, or checks an existing one: a real folder (not a link),
// owned by this user; group and other permissions are taken away.
std::expected<void, std::string> prepare_instance_folder(const std::filesystem::path& folder);

// The message of a second start, and its reading (an error for anything else).
std::string encode_second_start(const SecondStart& start);
std::expected<SecondStart, std::string> decode_second_start(std::string_view text);

class InstanceServer;

// The outcome of trying to become the running instance.
struct FirstStart {
  int lock_fd;
};

// Takes the lock: the first start gets it; nothing when another instance holds it.
std::expected<std::optional<FirstStart>, std::string> take_instance_lock(const std::filesystem::path& folder);

// A second start: hands `start` to the running instance and waits for its receipt. Retries
// the connection until `patience` passes (the first start may still be opening its socket).
std::expected<void, std::string> hand_over(const std::filesystem::path& folder, const SecondStart& start,
                                           std::chrono::milliseconds patience = std::chrono::seconds(5));

// The first start's listening socket (non-blocking); SecondStartReader serves it.
class InstanceServer {
 public:
  static std::expected<InstanceServer, std::string> listen(const std::filesystem::path& folder);
  InstanceServer(InstanceServer&& other) noexcept;
  InstanceServer& operator=(InstanceServer&&) = delete;
  ~InstanceServer();

  int fd() const { return fd_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  InstanceServer(int fd, std::filesystem::path socket_path) : fd_(fd), socket_path_(std::move(socket_path)) {}
  int fd_;
  std::filesystem::path socket_path_;
};

}  // namespace mesalo::shell
