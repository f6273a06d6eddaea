/*
 * Exercises query_printer_status and query_printer_model against fake network printers on
 * loopback. The status query sends DLE EOT 2 and DLE EOT 4 on one connection and folds the two
 * one-byte replies into a StatusCode. A printer that connects but sends nothing back is put in a
 * process-wide no-status set, keyed by the host and port text. Later queries of that key connect
 * and answer 4 without sending anything. The model query first sends DLE EOT 1 and asks for the
 * name only if that gets a reply. TricklingPrinter supplies a name reply that never ends, to check
 * the total read limit.
 */
#include "printer_health/status_query.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/fake_printer.hpp"
#include "support/scripted_resolver.hpp"

namespace mesalo::printer_health {
namespace {

using mesalo::testing::FakePrinter;
using mesalo::testing::ScriptedResolver;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class StatusQuery : public ::testing::Test {
 protected:
  // The no-status set outlives each test, so it is cleared before and after. This keeps a key
  // marked in one test from turning another test's answer into 4.
  void SetUp() override { reset_no_status_set(); }
  void TearDown() override { reset_no_status_set(); }
};

TEST_F(StatusQuery, ReplyTable) {
  struct Case {
    std::optional<Bytes> offline;  // reply to DLE EOT 2
    std::optional<Bytes> paper;    // reply to DLE EOT 4
    printers::StatusCode expected;
  };
  // Each row gives what the fake printer sends back to each request, and the expected code;
  // nullopt means no reply. 0x72 is 0x12 with bits 5 and 6 both set, and reads as paper end. 0x52
  // and 0x32 each set only one of those bits and read as 0. Rejected replies (0xF2, 0x00, 0x13,
  // 0xFF, two bytes) drop out and leave the other reply to decide.
  const Case cases[] = {
      {Bytes{0x12}, Bytes{0x12}, 0},
      {Bytes{0x16}, Bytes{0x72}, 2},  // cover open wins over paper end
      {Bytes{0x16}, std::nullopt, 2},
      {Bytes{0x36}, Bytes{0x12}, 2},
      {Bytes{0x32}, Bytes{0x12}, 1},  // printing stopped by paper end
      {Bytes{0x12}, Bytes{0x72}, 1},  // paper-end sensor
      {Bytes{0x12}, Bytes{0x52}, 0},  // bit 6 alone is not paper end
      {Bytes{0x12}, Bytes{0x32}, 0},  // bit 5 alone neither
      {Bytes{0x12}, Bytes{0x7E}, 1},
      {Bytes{0x12}, Bytes{0xF2}, 0},  // invalid paper reply: offline reply alone decides
      {Bytes{0x00}, Bytes{0x72}, 1},  // invalid offline reply: the paper reply alone decides
      {Bytes{0xFF}, Bytes{0x12}, 0},
      {std::nullopt, Bytes{0x72}, 1},
      {Bytes{0x13}, Bytes{0x12}, 0},  // bit 0 set: invalid
      {Bytes{0x12, 0x12}, Bytes{0x12}, 0},
  };
  for (const Case& c : cases) {
    // A fresh printer per row, so each row's connection log starts empty.
    FakePrinter printer;
    printer.set_status_reply(2, c.offline);
    printer.set_status_reply(4, c.paper);
    EXPECT_EQ(query_printer_status(printer.host(), printer.port()), c.expected)
        << "offline " << (c.offline ? int((*c.offline)[0]) : -1) << " paper "
        << (c.paper ? int((*c.paper)[0]) : -1);
    // No row marks the key, because in each row at least one of the two requests got some reply.
    EXPECT_FALSE(is_in_no_status_set(printer.host(), printer.port()));
    // Waits until the fake printer has logged the connection before it is destroyed and the next
    // row starts.
    ASSERT_TRUE(printer.wait_for_connections(1, 5s));
  }
}

TEST_F(StatusQuery, AsksOfflineCauseThenPaperSensorOnOneConnection) {
  FakePrinter printer;
  printer.set_status_reply(2, Bytes{0x16});
  EXPECT_EQ(query_printer_status(printer.host(), printer.port()), 2);
  auto connections = printer.connections();
  ASSERT_EQ(connections.size(), 1u);
  // Both requests travel on the single connection, DLE EOT 2 first. DLE EOT 4 is sent even after a
  // reply that already decides 2.
  EXPECT_EQ(connections[0].bytes, (Bytes{0x10, 0x04, 0x02, 0x10, 0x04, 0x04}));
}

TEST_F(StatusQuery, SilentPrinterIsNoStatusAndThenNeverAskedAgain) {
  FakePrinter printer;
  printer.set_mode(FakePrinter::Mode::Silent);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(query_printer_status(printer.host(), printer.port()), 4);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);  // two reads of 800 ms
  EXPECT_TRUE(is_in_no_status_set(printer.host(), printer.port()));

  // Even once it answers, the key answers 4 right after connecting, with nothing sent.
  printer.set_mode(FakePrinter::Mode::Answer);
  started = std::chrono::steady_clock::now();
  // This call still opens a connection, but the marked key makes it answer 4 without writing.
  // connections()[1] below is that connection, and it carries no bytes.
  EXPECT_EQ(query_printer_status(printer.host(), printer.port()), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kStatusReplyLimit) << "it waited for a reply";
  ASSERT_TRUE(printer.wait_for_connections(2, 5s));
  EXPECT_TRUE(printer.connections()[1].bytes.empty());

  // The key is host and port exactly as given; it still costs a connection, so a printer
  // that went away reads 3.
  EXPECT_FALSE(is_in_no_status_set("127.000.000.001", printer.port()));
  printer.set_mode(FakePrinter::Mode::Refuse);
  EXPECT_EQ(query_printer_status(printer.host(), printer.port()), 3);
}

TEST_F(StatusQuery, ClosingOnAcceptIsNoStatus) {
  FakePrinter printer;
  printer.set_mode(FakePrinter::Mode::CloseOnAccept);
  // Closing right after accept also gives no reply, so it is treated like silence: the answer is 4
  // and the key is marked.
  EXPECT_EQ(query_printer_status(printer.host(), printer.port()), 4);
  EXPECT_TRUE(is_in_no_status_set(printer.host(), printer.port()));
}

TEST_F(StatusQuery, UnreachablePrinterIsThreeAndStaysOutOfTheNoStatusSet) {
  std::uint16_t port = FakePrinter::unused_port();
  // A refused connection reads 3 and is not marked, so the printer is asked in full again once it
  // listens.
  EXPECT_EQ(query_printer_status("127.0.0.1", port), 3);
  EXPECT_FALSE(is_in_no_status_set("127.0.0.1", port));

  FakePrinter printer;
  printer.set_mode(FakePrinter::Mode::FullBacklog);
  ScriptedResolver to_printer = ScriptedResolver::to_loopback_port(printer.port());
  auto started = std::chrono::steady_clock::now();
  // FullBacklog leaves the connect pending. The query hands kStatusConnectLimit to the dialer's
  // connect, which gives up at that limit, and the result is 3.
  EXPECT_EQ(query_printer_status(printer.host(), printer.port(), to_printer), 3);
  auto elapsed = std::chrono::steady_clock::now() - started;
  // One attempt under the connect limit, not tried again.
  ASSERT_EQ(to_printer.connects.size(), 1u);
  EXPECT_EQ(to_printer.connects[0].second, kStatusConnectLimit);
  EXPECT_GE(elapsed, kStatusConnectLimit);
  EXPECT_LT(elapsed, 5 * kStatusConnectLimit);  // the system alone would try for minutes
  EXPECT_FALSE(is_in_no_status_set(printer.host(), printer.port()));
}

TEST_F(StatusQuery, OnlyTheFirstResolvedAddressIsTried) {
  FakePrinter printer;
  ScriptedResolver first_refuses({printers::SocketAddress::ipv4(0x7F000001, FakePrinter::unused_port()),
                                  printers::SocketAddress::ipv4(0x7F000001, printer.port())});
  // The host text and port 9100 only reach the ScriptedResolver. Its first address is an unused
  // port that refuses, and the query stops there with 3. It does not move on to the second
  // address, where the printer listens.
  EXPECT_EQ(query_printer_status("impressora", 9100, first_refuses), 3);
  EXPECT_FALSE(printer.wait_for_connections(1, 200ms));

  ScriptedResolver nothing({});
  nothing.error = "failed to lookup address information";
  // A failed lookup reads 3 for status and gives no model.
  EXPECT_EQ(query_printer_status("impressora", 9100, nothing), 3);
  EXPECT_FALSE(query_printer_model("impressora", 9100, nothing));
}

TEST(ModelQuery, ReadsAndCleansTheNameReply) {
  struct Case {
    std::optional<Bytes> reply;
    std::optional<std::string> expected;
  };
  auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  // Each reply starts with '_', and the model is the text after it up to the first NUL; anything
  // after the NUL is ignored. With no NUL, reading lasts until the printer stops sending. An empty
  // name or "_42" yields no model, and a 300-character name is cut to its first 64 characters.
  const Case cases[] = {
      {text(std::string_view("_TM-T20II\0", 10)), "TM-T20II"},
      {text(std::string_view("_MP-4200 TH\0trailing", 20)), "MP-4200 TH"},
      {text("_KP-300"), "KP-300"},  // no NUL: read until the printer goes quiet
      {text(std::string_view("_\0", 2)), std::nullopt},
      {text(std::string_view("_42\0", 4)), std::nullopt},
      {std::nullopt, std::nullopt},
      {text("_" + std::string(300, 'Z')), std::string(64, 'Z')},
  };
  for (const Case& c : cases) {
    FakePrinter printer;
    printer.set_model_reply(c.reply);
    EXPECT_EQ(query_printer_model(printer.host(), printer.port()), c.expected);
    auto connections = printer.connections();
    ASSERT_EQ(connections.size(), 1u);
    // The name is asked on the same connection as the status request: three bytes for DLE EOT 1,
    // then three for the name request.
    EXPECT_EQ(connections[0].bytes, (Bytes{0x10, 0x04, 0x01, 0x1D, 0x49, 0x43}));
  }
}

// A printer that answers the status request, then sends its model reply one byte at a time,
// each well within the per-read limit, and never a NUL.
class TricklingPrinter {
 public:
  // Binds a loopback port chosen by the system (sin_port stays 0 in the value-initialised address)
  // and reads that port back with getsockname. Then starts the thread that serves one connection.
  TricklingPrinter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0)
      throw std::runtime_error("listen failed");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Raises stop_ for the send loop and shuts the listener down, so a serve thread still blocked in
  // accept can return. Joins before closing the descriptor that thread uses.
  ~TricklingPrinter() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  // Serves a single client. It collects the six request bytes, three for the status request and
  // three for the name request. Then it sends one 'Z' every 200 ms, never a NUL, until stop_ is
  // set or a send fails after the client closes.
  void serve() {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::array<std::uint8_t, 6> request{};
    std::size_t got = 0;
    const std::uint8_t ready = 0x12;
    while (got < request.size() && !stop_) {
      ssize_t n = ::recv(fd, request.data() + got, request.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      // The status reply goes out once exactly three bytes have arrived. The model query waits for
      // this reply before sending its name request, so the count pauses at 3.
      if (got == 3) ::send(fd, &ready, 1, MSG_NOSIGNAL);
    }
    const std::uint8_t byte = 'Z';
    while (!stop_ && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(200ms);
    ::close(fd);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ModelQuery, APrinterTricklingItsReplyIsNotWaitedForBeyondTheWholeLimit) {
  TricklingPrinter printer;
  auto started = std::chrono::steady_clock::now();
  auto model = query_printer_model("127.0.0.1", printer.port(), printers::system_dialer(), 1s);
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 5s);  // 128 reads of one byte would take 25 s
  // What came in time is read as the reply always is.
  ASSERT_TRUE(model.has_value());
  // About one 'Z' per 200 ms fits within the one-second limit, so the model is a run of at least
  // two Zs. The exact count depends on timing.
  EXPECT_TRUE(model->find_first_not_of('Z') == std::string::npos && model->size() >= 2) << *model;
}

TEST(ModelQuery, AskedOnlyOfAPrinterThatAnswersTheStatusRequest) {
  // Both no reply and the rejected 0x00 reply to DLE EOT 1 end the model query with nothing. Only
  // the three status-request bytes ever reach the printer.
  for (std::optional<Bytes> status : {std::optional<Bytes>{}, std::optional<Bytes>{Bytes{0x00}}}) {
    FakePrinter printer;
    printer.set_status_reply(1, status);
    EXPECT_FALSE(query_printer_model(printer.host(), printer.port()));
    ASSERT_TRUE(printer.wait_for_connections(1, 5s));
    EXPECT_EQ(printer.connections()[0].bytes, (Bytes{0x10, 0x04, 0x01}));
  }
  // A refused connection also gives no model.
  EXPECT_FALSE(query_printer_model("127.0.0.1", FakePrinter::unused_port()));
}

}  // namespace
}  // namespace mesalo::printer_health
