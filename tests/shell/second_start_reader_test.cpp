/*
 * Drives the second-start reader through raw UNIX sockets and hand_over, and watches what it
 * delivered or reported through a SecondStartCollector. The helpers connect, write a whole
 * message, half-close the write side so the reader sees where the message ends, then poll for the
 * single receipt byte the running instance sends back. Instance ties a temporary folder to a
 * listening InstanceServer and records its socket path. Call listen before using socket_path,
 * because the raw helpers read it. The tests inject accept functions and limits to force read
 * timeouts, descriptor exhaustion, a bound on open connections and races between a receipt and a
 * peer that gives up.
 */
#include "shell/second_start_reader.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "second_start_collector.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A connected client socket, or -1.
int connect_to(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  // On a refused connection the descriptor is closed here, so callers only have to handle -1.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE that would end the test.
void send_message(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

// The byte the running instance answered within `limit`, or nothing (closed, or no answer).
std::optional<char> receipt(int fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both count as no answer.
  if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  char byte = 0;
  // recv returns 0 when the peer closed, and that also counts as no receipt, so only a byte
  // actually read is returned.
  if (::recv(fd, &byte, 1, 0) != 1) return std::nullopt;
  return byte;
}

// Connects, writes `bytes`, ends its side and answers whether a receipt came back.
bool raw_send(const fs::path& socket_path, const std::string& bytes) {
  int fd = connect_to(socket_path);
  if (fd < 0) return false;
  send_message(fd, bytes);
  // Waits at most five seconds for the receipt, whether or not one comes.
  bool got = receipt(fd, 5s).has_value();
  ::close(fd);
  return got;
}

// Members initialize in declaration order, so temp exists before folder is built from its path.
struct Instance {
  testing::TempDir temp;
  fs::path folder = temp.path() / "instance";
  fs::path socket_path;
  // Prepares the folder before binding. socket_path is only filled in by this call.
  InstanceServer listen() {
    EXPECT_TRUE(prepare_instance_folder(folder));
    auto server = InstanceServer::listen(folder);
    EXPECT_TRUE(server) << (server ? "" : server.error());
    socket_path = server->socket_path();
    return std::move(*server);
  }
};

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Sixteen connections that never send must not delay a hand-over, and none of them may be dropped
// before the hand-over is served.
TEST(SecondStartReader, SilentConnectionsDoNotHoldUpAHandOver) {
  Instance instance;
  // Longer than the hand-over could take even on a busy machine, shorter than its patience.
  constexpr auto kSilentLimit = 4s;
  SecondStartCollector running(instance.listen(), {.read_limit = kSilentLimit});
  std::vector<int> silent;
  for (int i = 0; i < 16; ++i) {
    int fd = connect_to(instance.socket_path);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }

  auto began = Clock::now();
  auto handed = hand_over(instance.folder, {{"p", "mesalo-impressao://parear?token=1"}, "/"}, 5s);
  ASSERT_TRUE(handed) << handed.error();
  // With kSilentLimit at 4 s the hand-over must end within 3 s of began, so it cannot have waited
  // for even one silent connection to time out.
  EXPECT_LT(Clock::now() - began, kSilentLimit - 1s) << "the hand-over waited behind the silent connections";
  EXPECT_TRUE(running.reports(0, 0ms).empty())
      << "a silent connection was dropped before the hand-over was served";
  ASSERT_EQ(running.starts(1, 5s).size(), 1u);

  // Each silent one is dropped after its own time, without a receipt.
  auto reports = running.reports(16, kSilentLimit + 20s);
  // All sixteen must be reported. The wait allows the read limit plus 20 s of slack.
  ASSERT_EQ(reports.size(), 16u);
  for (const std::string& line : reports) EXPECT_TRUE(contains(line, "tempo esgotado")) << line;
  for (int fd : silent) {
    // The dropped connection must have sent no byte. receipt returns nothing both on closure and
    // after a one-second silence.
    EXPECT_FALSE(receipt(fd, 1s));
    ::close(fd);
  }
}

// A server bound afresh in the same folder and then destroyed leaves the running reader
// unreachable until listen_again rebinds it.
TEST(SecondStartReader, ListensAgainAfterAnotherProgramHeldTheSocketAndWentAway) {
  // As during an update's hand-over: the new version binds the path afresh, then ends.
  Instance instance;
  SecondStartCollector running(instance.listen());
  {
    // The inner scope destroys the newer server before the next line tries a hand-over.
    auto newer = InstanceServer::listen(instance.folder);
    ASSERT_TRUE(newer);
  }
  EXPECT_FALSE(hand_over(instance.folder, {{"p"}, "/"}, 300ms)) << "nobody listens at the path now";

  // After rebinding, a hand-over must arrive with its last argument unchanged.
  ASSERT_TRUE(running.reader().listen_again());
  auto handed = hand_over(instance.folder, {{"p", "mesalo-impressao://parear?token=2"}, "/"}, 5s);
  ASSERT_TRUE(handed) << handed.error();
  auto starts = running.starts(1, 5s);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args.back(), "mesalo-impressao://parear?token=2");
}

// With at most two open connections and a 600 ms read limit, a hand-over on a third connection can
// only be read after one of the two silent ones has timed out.
TEST(SecondStartReader, ConnectionsBeyondTheBoundWaitTheirTurn) {
  Instance instance;
  SecondStartCollector running(instance.listen(), {.max_connections = 2, .read_limit = 600ms});
  // Taken before the two connect: each one's time runs from when the reader took it, later.
  auto began = Clock::now();
  int first = connect_to(instance.socket_path);
  int second = connect_to(instance.socket_path);

  auto handed = hand_over(instance.folder, {{"p"}, "/"}, 5s);
  EXPECT_TRUE(handed);
  // The 500 ms floor sits below the 600 ms read limit. Finishing sooner would mean the third
  // connection was read while both silent ones were still open.
  EXPECT_GE(Clock::now() - began, 500ms) << "a third connection was read while two were open";
  ::close(first);
  ::close(second);
}

// The first payload is oversized and the second is not JSON. Both must be reported, get no receipt
// and deliver nothing.
TEST(SecondStartReader, OversizedOrMalformedMessageRefusedWithoutReceipt) {
  Instance instance;
  SecondStartCollector running(instance.listen());

  // The kMaxHandOverBytes copies of 'a' already fill the bound, so the JSON around them pushes the
  // message past it.
  std::string huge = "{\"args\":[\"" + std::string(kMaxHandOverBytes, 'a') + "\"],\"cwd\":\"/\"}";
  EXPECT_FALSE(raw_send(instance.socket_path, huge)) << "a refused message must get no receipt";
  EXPECT_FALSE(raw_send(instance.socket_path, "not json"));
  auto reports = running.reports(2, 5s);
  ASSERT_EQ(reports.size(), 2u);
  // Only the first report is checked for the size wording.
  EXPECT_TRUE(contains(reports[0], "grande demais")) << reports[0];
  EXPECT_TRUE(running.starts(0, 0ms).empty());
}

// The injected accept fails with EMFILE while the flag is set and counts every call. This shows
// how often accept is retried without exhausting real descriptors.
TEST(SecondStartReader, AcceptOutOfDescriptorsIsReportedOnceAndServingResumes) {
  // (Running the test process itself out of descriptors would blind the sanitizers' own checks.)
  std::atomic<bool> out_of_descriptors{true};
  std::atomic<int> attempts{0};
  auto accept = [&](int listening_fd) {
    ++attempts;
    if (out_of_descriptors) {
      errno = EMFILE;
      return -1;
    }
    return SecondStartReader::system_accept(listening_fd);
  };
  Instance instance;
  // accept_pause is 100 ms, so the 1500 ms sleep leaves room for about fifteen attempts. The upper
  // bound of 30 therefore catches a reader that retries without pausing.
  SecondStartCollector running(instance.listen(), {.accept_pause = 100ms}, accept);

  int client = connect_to(instance.socket_path);
  ASSERT_GE(client, 0);
  send_message(client, encode_second_start({{"p", "mesalo-impressao://parear?token=2"}, "/"}));
  std::this_thread::sleep_for(1500ms);
  auto reports = running.reports(1, 0ms);
  // A failure that lasts produces a single report line, not one per attempt.
  ASSERT_EQ(reports.size(), 1u) << "one line for a failure that lasts";
  EXPECT_TRUE(contains(reports[0], "accept")) << reports[0];
  EXPECT_TRUE(contains(reports[0], std::strerror(EMFILE))) << reports[0];
  EXPECT_GE(attempts.load(), 2) << "accept was not tried again";
  EXPECT_LE(attempts.load(), 30) << "the reader spun while accept failed";

  // Once the flag is cleared, the next attempt goes to system_accept, and the client queued since
  // the start is served.
  out_of_descriptors = false;
  EXPECT_TRUE(receipt(client, 5s)) << "serving resumed once descriptors were back";
  ::close(client);
  ASSERT_EQ(running.starts(1, 5s).size(), 1u);
  // Serving again adds no report line.
  EXPECT_EQ(running.reports(0, 0ms).size(), 1u);
}

// While accept fails, three peers send valid messages and leave in different ways. Once accept
// works, each queued connection must be refused because its receipt can no longer reach the peer,
// and none of them may be delivered.
TEST(SecondStartReader, ActsOnAMessageOnlyOnceItsReceiptReachedThePeer) {
  // Accept fails (as when descriptors run out) while each peer sends a valid message and goes
  // away in its own way; only then is the queue served.
  std::atomic<bool> held{true};
  auto accept = [&](int listening_fd) {
    if (held) {
      errno = EMFILE;
      return -1;
    }
    return SecondStartReader::system_accept(listening_fd);
  };
  Instance instance;
  SecondStartCollector running(instance.listen(), {.accept_pause = 20ms}, accept);

  enum class Leaves { closing_unread, shutting_its_reading, giving_up_on_the_receipt };
  const std::vector<std::pair<Leaves, std::string>> peers = {
      {Leaves::closing_unread, "mesalo-impressao://parear?token=closed"},
      {Leaves::shutting_its_reading, "mesalo-impressao://parear?token=deaf"},
      {Leaves::giving_up_on_the_receipt, "mesalo-impressao://parear?token=gave-up"},
  };
  std::vector<int> still_open;
  for (const auto& [leaves, link] : peers) {
    SecondStart start{{"p", link}, "/"};
    if (leaves == Leaves::giving_up_on_the_receipt) {
      // A 100 ms patience runs out while accept is still failing, so hand_over must not report a
      // confirmation.
      auto handed = hand_over(instance.folder, start, 100ms);
      EXPECT_FALSE(handed) << "confirmed while nothing was accepted";
      continue;
    }
    int fd = connect_to(instance.socket_path);
    ASSERT_GE(fd, 0);
    send_message(fd, encode_second_start(start));
    if (leaves == Leaves::closing_unread) {
      ::close(fd);
    } else {
      ::shutdown(fd, SHUT_RD);
      // Kept open until the end, so the reader meets a live connection whose reading side is shut
      // rather than a closed one.
      still_open.push_back(fd);
    }
  }
  held = false;

  // One line for the accept failure, then one refusal for each peer.
  auto reports = running.reports(1 + peers.size(), 10s);
  EXPECT_EQ(reports.size(), 1 + peers.size());
  // Each of the three peers must produce the give-up wording. Counting instead of indexing leaves
  // their order free.
  EXPECT_EQ(
      std::ranges::count_if(reports, [](const std::string& line) { return contains(line, "desistiu"); }),
      static_cast<std::ptrdiff_t>(peers.size()));
  // Any delivery from the refused peers counts as a failure.
  for (const SecondStart& start : running.starts(0, 0ms)) ADD_FAILURE() << "delivered: " << start.args.back();

  // A peer that waits for its receipt is served once.
  auto handed = hand_over(instance.folder, {{"p", "mesalo-impressao://parear?token=waited"}, "/"}, 5s);
  ASSERT_TRUE(handed) << handed.error();
  auto starts = running.starts(1, 5s);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args.back(), "mesalo-impressao://parear?token=waited");
  // The report count is unchanged, so the successful hand-over added no line.
  EXPECT_EQ(running.reports(0, 0ms).size(), reports.size());
  for (int fd : still_open) ::close(fd);
}

// Five patiences repeated 20 times give 100 rounds. Each round must end as a start or a report,
// and the confirmed links must equal the delivered links exactly.
TEST(SecondStartReader, AHandOverIsConfirmedExactlyWhenItIsDelivered) {
  // Patiences around the running instance's answer time, so that some second starts give up
  // just as their receipt is sent: each one is confirmed and delivered, or neither.
  Instance instance;
  SecondStartCollector running(instance.listen());
  const std::vector<std::chrono::milliseconds> patiences = {0ms, 1ms, 2ms, 5ms, 50ms};
  std::set<std::string> confirmed;
  std::size_t rounds = 0;
  for (int repeat = 0; repeat < 20; ++repeat) {
    for (auto patience : patiences) {
      // The counter suffix makes each link unique, so the two sets can be compared.
      std::string link = "mesalo-impressao://parear?token=" + std::to_string(++rounds);
      auto handed = hand_over(instance.folder, {{"p", link}, "/"}, patience);
      if (handed) {
        confirmed.insert(link);
      } else {
        // A hand-over that fails must fail with the no-confirmation wording.
        ASSERT_TRUE(contains(handed.error(), "não confirmou")) << handed.error();
      }
    }
  }

  // Waits until starts plus reports reach the 100 rounds. A shortfall means some message got
  // neither outcome.
  ASSERT_EQ(running.outcomes(rounds, 20s), rounds) << "a message neither delivered nor refused";
  std::set<std::string> delivered;
  for (const SecondStart& start : running.starts(0, 0ms)) {
    // insert returns false for a link already present, which catches a double delivery.
    EXPECT_TRUE(delivered.insert(start.args.back()).second) << "delivered twice: " << start.args.back();
  }
  EXPECT_EQ(delivered, confirmed);
}

// Only runs as root. A forked child switches to another user id and sends a valid message, which
// must be reported, never delivered and never answered with a receipt.
TEST(SecondStartReader, PeerOfAnotherUserRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Instance instance;
  SecondStartCollector running(instance.listen());
  // The private folder alone keeps other users out; opened here so the check behind it shows.
  ::chmod(instance.temp.path().c_str(), 0711);
  ::chmod(instance.folder.c_str(), 0711);
  ::chmod(instance.socket_path.c_str(), 0777);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 3 marks a failed user switch, kept apart from 1 (a receipt came back) and 0
    // (refused as expected).
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    bool got =
        raw_send(instance.socket_path, encode_second_start({{"p", "mesalo-impressao://x?token=1"}, "/"}));
    ::_exit(got ? 1 : 0);
  }
  auto reports = running.reports(1, 5s);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(contains(reports[0], "outro usuário")) << reports[0];
  EXPECT_TRUE(running.starts(0, 0ms).empty());

  int status = 0;
  auto deadline = Clock::now() + 10s;
  // Polls with WNOHANG for up to ten seconds, so a child that hangs is killed and reaped instead
  // of blocking the test.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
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
