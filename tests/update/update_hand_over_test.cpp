/*
 * Tests the start-up hand-over, where kReadyFdVariable names a descriptor held by the earlier
 * version. take_started_signal reads that variable, clears it and keeps the descriptor only when
 * it is a pipe. send_started_signal then writes a single '1' to it and closes it, so every later
 * call returns false.
 */
#include "update/hand_over.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.hpp"

namespace mesalo::update {
namespace {

// The third argument 1 overwrites any value an earlier test left, so each test chooses the
// descriptor take_started_signal will see.
void name_descriptor(int fd) {
  setenv(std::string(kReadyFdVariable).c_str(), std::to_string(fd).c_str(), 1);
}

TEST(StartedSignal, ThePipeFromTheEarlierVersionGetsOneByteOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  name_descriptor(fds[1]);
  take_started_signal();

  EXPECT_EQ(std::getenv(std::string(kReadyFdVariable).c_str()), nullptr);
  // The kept write end is close-on-exec, so programs started later do not inherit it.
  EXPECT_EQ(fcntl(fds[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_TRUE(send_started_signal());
  EXPECT_FALSE(send_started_signal());
  char bytes[4];
  // Asking for up to four bytes and getting one shows that the send wrote exactly one byte.
  EXPECT_EQ(read(fds[0], bytes, sizeof bytes), 1);
  EXPECT_EQ(bytes[0], '1');
  EXPECT_EQ(read(fds[0], bytes, sizeof bytes), 0);  // the write end is closed
  close(fds[0]);
}

TEST(StartedSignal, OnlyAPipeIsTaken) {
  testing::TempDir temp;
  int file = open((temp.path() / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The values are an ordinary file's descriptor, "1", a number with trailing text and an empty
  // string. Each must leave the variable cleared and nothing to send.
  for (std::string value : {std::to_string(file), std::string("1"), std::string("3x"), std::string("")}) {
    SCOPED_TRACE(value);
    setenv(std::string(kReadyFdVariable).c_str(), value.c_str(), 1);
    take_started_signal();
    EXPECT_EQ(std::getenv(std::string(kReadyFdVariable).c_str()), nullptr);
    EXPECT_FALSE(send_started_signal());
  }
  // The file is still empty, so no send wrote into the file that was refused.
  EXPECT_EQ(lseek(file, 0, SEEK_END), 0);
  close(file);
}

TEST(StartedSignal, AnEarlierVersionThatIsGoneDoesNotEndThisOne) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the read end closed before the send, the write fails, and send_started_signal reports
  // false instead of ending the process.
  close(fds[0]);
  name_descriptor(fds[1]);
  take_started_signal();
  EXPECT_FALSE(send_started_signal());  // EPIPE, and no SIGPIPE ends the test
}

}  // namespace
}  // namespace mesalo::update
