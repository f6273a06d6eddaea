#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace mesalo::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Accepts on `server` until something arrives or `limit` passes.
std::expected<SecondStart, std::string> accept_within(InstanceServer& server, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto got = server.accept_one()) return *got;
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(std::string("nothing arrived"));
    std::this_thread::sleep_for(10ms);
  }
}

// Connects to the socket, writes `bytes`, ends its side and answers whether a receipt came back.
bool raw_send(const fs::path& socket_path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char receipt = 0;
  bool got = ::recv(fd, &receipt, 1, 0) == 1;
  ::close(fd);
  return got;
}

TEST(InstanceFolder, RunTimeFolderOrPerUserTemporaryFolder) {
  EXPECT_EQ(instance_folder([](std::string_view name) -> std::optional<std::string> {
              if (name == "XDG_RUNTIME_DIR") return "/run/user/1000";
              return std::nullopt;
            }),
            fs::path("/run/user/1000/com.mesalo.desktop"));
  for (std::optional<std::string> runtime : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    EXPECT_EQ(instance_folder([&](std::string_view) { return runtime; }),
              fs::path("/tmp/com.mesalo.desktop-" + std::to_string(::geteuid())));
  }
}

TEST(InstanceFolder, CreatedPrivateAndTightenedWhenOpen) {
  testing::TempDir temp;
  fs::path folder = temp.path() / "com.mesalo.desktop";
  ASSERT_TRUE(prepare_instance_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);

  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(prepare_instance_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(InstanceFolder, LinkOrFileOrForeignFolderRefused) {
  testing::TempDir temp;
  fs::path target = temp.path() / "elsewhere";
  fs::create_directory(target);
  fs::path link = temp.path() / "link";
  fs::create_directory_symlink(target, link);
  EXPECT_FALSE(prepare_instance_folder(link));

  fs::path file = temp.path() / "file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(prepare_instance_folder(file));

  if (::geteuid() == 0) {
    fs::path foreign = temp.path() / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto refused = prepare_instance_folder(foreign);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("outro usuário"), std::string::npos);
  }
}

TEST(InstanceLock, FirstTakesItLaterStartsFindItTakenUntilReleased) {
  testing::TempDir temp;
  fs::path folder = temp.path() / "instance";
  auto first = take_instance_lock(folder);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->has_value());

  auto second = take_instance_lock(folder);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());

  ::close((*first)->lock_fd);
  auto after = take_instance_lock(folder);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_value());
  ::close((*after)->lock_fd);
}

TEST(SecondStartMessage, ReadsOnlyArgumentsAndFolder) {
  SecondStart start{{"/usr/bin/mesalo-impressao", "mesalo-impressao://parear?token=AB%2012", "ção \"x\""}, "/home/u"};
  auto decoded = decode_second_start(encode_second_start(start));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, start.args);
  EXPECT_EQ(decoded->cwd, start.cwd);

  for (std::string_view bad : {"", "[]", "{\"args\":[\"a\"]}", "{\"args\":\"a\",\"cwd\":\"/\"}",
                               "{\"args\":[1],\"cwd\":\"/\"}", "{\"args\":[],\"cwd\":\"/\"} trailing"}) {
    EXPECT_FALSE(decode_second_start(bad)) << bad;
  }
}

TEST(HandOver, ArgumentsReachTheRunningInstanceWhichConfirms) {
  testing::TempDir temp;
  fs::path folder = temp.path() / "instance";
  ASSERT_TRUE(prepare_instance_folder(folder));
  auto server = InstanceServer::listen(folder);
  ASSERT_TRUE(server) << server.error();

  SecondStart start{{"/opt/mesalo/mesalo-impressao", "mesalo-impressao://parear?token=XYZ"}, "/tmp"};
  auto handed = std::async(std::launch::async, [&] { return hand_over(folder, start, 5s); });
  auto received = accept_within(*server, 5s);
  ASSERT_TRUE(received) << received.error();
  EXPECT_EQ(received->args, start.args);
  EXPECT_EQ(received->cwd, "/tmp");
  EXPECT_TRUE(handed.get());
}

TEST(HandOver, WaitsForAnInstanceStillOpeningItsSocketThenGivesUp) {
  testing::TempDir temp;
  fs::path folder = temp.path() / "instance";
  ASSERT_TRUE(prepare_instance_folder(folder));
  auto handed = std::async(std::launch::async, [&] { return hand_over(folder, {{"p"}, "/"}, 5s); });
  std::this_thread::sleep_for(300ms);
  auto server = InstanceServer::listen(folder);
  ASSERT_TRUE(server);
  EXPECT_TRUE(accept_within(*server, 5s));
  EXPECT_TRUE(handed.get());

  testing::TempDir empty;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hand_over(empty.path(), {{"p"}, "/"}, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(InstanceServer, OversizedOrMalformedMessageRefusedWithoutReceipt) {
  testing::TempDir temp;
  fs::path folder = temp.path() / "instance";
  ASSERT_TRUE(prepare_instance_folder(folder));
  auto server = InstanceServer::listen(folder);
  ASSERT_TRUE(server);

  std::string huge = "{\"args\":[\"" + std::string(kMaxHandOverBytes, 'a') + "\"],\"cwd\":\"/\"}";
  for (const std::string& message : {huge, std::string("not json")}) {
    auto receipt = std::async(std::launch::async, [&] { return raw_send(server->socket_path(), message); });
    auto received = accept_within(*server, 5s);
    EXPECT_FALSE(received);
    EXPECT_FALSE(receipt.get()) << "a refused message must get no receipt";
  }
}

TEST(InstanceServer, PeerOfAnotherUserRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir temp;
  fs::path folder = temp.path() / "instance";
  ASSERT_TRUE(prepare_instance_folder(folder));
  auto server = InstanceServer::listen(folder);
  ASSERT_TRUE(server);
  // The private folder alone keeps other users out; opened here so the check behind it shows.
  ::chmod(temp.path().c_str(), 0711);
  ::chmod(folder.c_str(), 0711);
  ::chmod(server->socket_path().c_str(), 0777);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    bool receipt = raw_send(server->socket_path(), encode_second_start({{"p", "mesalo-impressao://x?token=1"}, "/"}));
    ::_exit(receipt ? 1 : 0);
  }
  auto refused = accept_within(*server, 5s);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("outro usuário"), std::string::npos) << refused.error();

  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the other user's process did not end";
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become another user; 1: it got a receipt";
}

}  // namespace
}  // namespace mesalo::shell
