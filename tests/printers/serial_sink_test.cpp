/*
 * Checks serial printer output over a pseudo-terminal that stands in for a real port.
 * open_byte_sink opens a serial target only when the serial lister reports exactly that path. It
 * sets the port to 9600 baud, 8N1, with no flow control and no output processing, and passes bytes
 * through unchanged. A write that cannot complete fails after the sink's time limit, the sink
 * stays usable, and a listed path that is not a terminal is refused.
 */
#include "printers/serial_sink.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "printers/open_byte_sink.hpp"
#include "support/pty_serial_port.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::PtySerialPort;
using mesalo::testing::ScriptedSerialPorts;
using namespace std::chrono_literals;

// Serial targets need only the serial lister, so the dialer, USB and spooler slots are left null.
PrinterDevices serial_only(SerialPortLister& ports) {
  return PrinterDevices{nullptr, nullptr, &ports, nullptr};
}

TEST(SerialSink, BytesReachTheListedPortAt9600Baud8N1) {
  PtySerialPort port;
  ScriptedSerialPorts ports;
  // A different port is listed first, so the sink must pick the entry whose path matches the
  // target.
  ports.ports = {{"/dev/ttyS0", SerialPortKind::Pci, {}}, {port.path(), SerialPortKind::Usb, "Impressora"}};

  auto sink = open_byte_sink(parse_printer_target("serial:" + port.path()), serial_only(ports));
  ASSERT_TRUE(sink) << sink.error();

  // The settings the driver gave the port, read back from the port itself.
  int fd = ::open(port.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  ::close(fd);
  // 9600 baud in both directions, 8 data bits, no parity, one stop bit, and no hardware or
  // software flow control. Output post-processing is off, so no byte is rewritten on the way out.
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_EQ(cfgetispeed(&settings), B9600);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);

  // The ticket mixes control bytes, line endings, a high byte and a trailing zero. Reading it back
  // unchanged shows that raw mode kept every byte.
  std::vector<std::uint8_t> ticket{0x1b, 0x40, 0x1b, 0x74, 0x02, 'C',  0x87, '\n',
                                   0x0d, 0x11, 0x13, 0x1d, 0x56, 0x41, 0};
  // The ticket is split into two writes (5 bytes, then the rest) to show that the writes join
  // without gaps or reordering.
  ASSERT_TRUE((*sink)->write(std::span(ticket).first(5)));
  ASSERT_TRUE((*sink)->write(std::span(ticket).subspan(5)));
  ASSERT_TRUE((*sink)->flush());
  EXPECT_EQ(port.read(ticket.size(), 3s), ticket);
}

TEST(SerialSink, OnlyPortsTheListingFindsAreOpened) {
  PtySerialPort port;
  ScriptedSerialPorts ports;
  ports.ports = {{port.path(), SerialPortKind::Unknown, {}}};
  // A path is matched as exact text, so a path that reaches the same device through "..", a
  // trailing slash, an empty name or an unlisted name is refused. The error quotes the name as
  // given.
  for (std::string name : {std::string("/dev/null"), std::string("/tmp/../dev/null"), port.path() + "/",
                           std::string(""), std::string("COM3")}) {
    auto sink = open_byte_sink(SerialTarget{name}, serial_only(ports));
    ASSERT_FALSE(sink) << name;
    EXPECT_EQ(sink.error(), "IO error: serial port not found: " + name);
  }

  // When the listing itself fails, its error is reported in place of "not found".
  ports.error = "Permission denied";
  auto unlisted = open_byte_sink(SerialTarget{port.path()}, serial_only(ports));
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error(), "IO error: Permission denied");
}

TEST(SerialSink, APortThatStopsTakingDataFailsTheWriteAtItsLimit) {
  PtySerialPort port;  // nobody reads the other side: its buffer fills and stays full
  ScriptedSerialPorts ports;
  ports.ports = {{port.path(), SerialPortKind::Usb, {}}};
  // Opens with a 300 ms write limit directly, bypassing open_byte_sink.
  auto sink = open_serial_sink(port.path(), ports, 300ms);
  ASSERT_TRUE(sink) << sink.error();
  // 4 << 20 is 4,194,304 bytes, far more than the pty buffer holds while nobody reads.
  std::vector<std::uint8_t> large(4 << 20, 'x');
  auto started = std::chrono::steady_clock::now();
  auto written = (*sink)->write(large);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Connection timed out (os error 110)");
  // The write fails no sooner than the limit and well before 3 s.
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 3s);

  // What did fit still arrives, and a short write after the reader caught up goes through.
  EXPECT_FALSE(port.read(1, 1s).empty());
  (void)port.read(large.size(), 300ms);
  // After a timeout the same sink still writes once the buffer has drained.
  ASSERT_TRUE((*sink)->write(std::vector<std::uint8_t>{'o', 'k'}));
  ASSERT_TRUE((*sink)->flush());
}

// Being listed is not enough: the opened path must also be a terminal, which /dev/null is not.
TEST(SerialSink, AListedPathThatIsNotATerminalIsRefused) {
  ScriptedSerialPorts ports;
  ports.ports = {{"/dev/null", SerialPortKind::Unknown, {}}};
  auto sink = open_byte_sink(SerialTarget{"/dev/null"}, serial_only(ports));
  ASSERT_FALSE(sink);
  EXPECT_EQ(sink.error(), "IO error: not a serial port: /dev/null");
}

}  // namespace
}  // namespace mesalo::printers
