/*
 * Covers the single-instance pieces within one process. These are where the instance folder is
 * placed, how it is created or refused, the lock that only one holder gets at a time, the message
 * encoding a second start sends, and hand_over reaching a listening server. Deliveries are
 * observed through SecondStartCollector.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "second_start_collector.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// lstat does not follow a symlink. The 07777 mask keeps the setuid, setgid and sticky bits, so
// comparing against 0700 also rejects any of them.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(InstanceFolder, RunTimeFolderOrPerUserTemporaryFolder) {
  // An absolute XDG_RUNTIME_DIR is used directly. Below, a missing or relative one falls back to
  // /tmp with the effective user id appended.
  EXPECT_EQ(instance_folder([](std::string_view name) -> std::optional<std::string> {
              if (name == "XDG_RUNTIME_DIR") return "/run/user/1000";
              return std::nullopt;
            }),
            fs::path("/run/user/1000/com.mesalo.desktop"));
  for (std::optional<std::string> runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative")}) {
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
  // The folder was loosened to 0755, so preparing it again must tighten it back to 0700.
  ASSERT_TRUE(prepare_instance_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(InstanceFolder, LinkOrFileOrForeignFolderRefused) {
  testing::TempDir temp;
  fs::path target = temp.path() / "elsewhere";
  fs::create_directory(target);
  fs::path link = temp.path() / "link";
  fs::create_directory_symlink(target, link);
  // A symlink is refused even though its target is a real directory.
  EXPECT_FALSE(prepare_instance_folder(link));

  fs::path file = temp.path() / "file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(prepare_instance_folder(file));

  // Only root can chown the folder to another owner, so this case runs only there.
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
  // The outer result carries errors. The inner optional is empty when the lock is already held.
  auto first = take_instance_lock(folder);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->has_value());

  auto second = take_instance_lock(folder);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());

  ::close((*first)->lock_fd);
  // Closing the first holder's descriptor releases the lock, so the next attempt gets it.
  auto after = take_instance_lock(folder);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_value());
  ::close((*after)->lock_fd);
}

TEST(SecondStartMessage, ReadsOnlyArgumentsAndFolder) {
  // Non-ASCII text, embedded quotes and percent signs must survive encoding and decoding.
  SecondStart start{{"/usr/bin/mesalo-impressao", "mesalo-impressao://parear?token=AB%2012", "ção \"x\""},
                    "/home/u"};
  auto decoded = decode_second_start(encode_second_start(start));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, start.args);
  EXPECT_EQ(decoded->cwd, start.cwd);

  // These must all be rejected: empty input, a bare array, a missing cwd, args that is not an
  // array, a non-string element, and text after the object.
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
  SecondStartCollector running(std::move(*server));

  SecondStart start{{"/opt/mesalo/mesalo-impressao", "mesalo-impressao://parear?token=XYZ"}, "/tmp"};
  auto handed = hand_over(folder, start, 5s);
  EXPECT_TRUE(handed) << handed.error();
  auto received = running.starts(1, 5s);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, start.args);
  EXPECT_EQ(received[0].cwd, "/tmp");
}

TEST(HandOver, WaitsForAnInstanceStillOpeningItsSocketThenGivesUp) {
  testing::TempDir temp;
  fs::path folder = temp.path() / "instance";
  ASSERT_TRUE(prepare_instance_folder(folder));
  // hand_over starts 300 ms before any server exists and must keep retrying until one listens.
  auto handed = std::async(std::launch::async, [&] { return hand_over(folder, {{"p"}, "/"}, 5s); });
  std::this_thread::sleep_for(300ms);
  auto server = InstanceServer::listen(folder);
  ASSERT_TRUE(server);
  SecondStartCollector running(std::move(*server));
  EXPECT_EQ(running.starts(1, 5s).size(), 1u);
  EXPECT_TRUE(handed.get());

  testing::TempDir empty;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hand_over(empty.path(), {{"p"}, "/"}, 300ms));
  // With no server ever present and a 300 ms patience, hand_over must fail well within 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace mesalo::shell
