/*
 * Feeds parse_arp_text both the CRLF "arp -a" listing and the kernel's whitespace table. It also
 * reads the kernel table from a file through ProcArpSource, and pins which MAC tokens
 * normalize_mac accepts and how it rewrites them.
 */
#include "printer_health/arp_table.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace mesalo::printer_health {
namespace {

// What "arp -a" prints on the desktop system the program also runs on.
constexpr std::string_view kArpCommandOutput =
    "\r\n"
    "Interface: 192.168.0.10 --- 0x7\r\n"
    "  Internet Address      Physical Address      Type\r\n"
    "  192.168.0.1           a4-2B-b0-C1-0d-7E     dynamic   \r\n"
    "  192.168.0.50          0-1b-9:a-b-c          dynamic   \r\n"
    "  192.168.0.255         ff-ff-ff-ff-ff-ff     static    \r\n"
    "  224.0.0.22            01-00-5e-00-00-16     static    \r\n"
    "  192.168.0.77          \xff\xfe 00-11-22-33-44-55 dynamic\r\n"
    "  192.168.0.1           a4-2b-b0-c1-0d-7f     dynamic   \r\n";

// The kernel's table on this platform.
constexpr std::string_view kProcNetArp =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "127.0.0.31       0x1         0x2         02:42:ac:11:00:1f     *        lo\n"
    "127.0.0.32       0x1         0x0         00:00:00:00:00:00     *        lo\n"
    "10.0.0.1         0x1         0x2         02:42:AC:11:00:02     *        eth0\n";

TEST(ArpTable, ReadsTheCommandOutput) {
  ArpTable table = parse_arp_text(kArpCommandOutput);
  EXPECT_EQ(table, (ArpTable{{"192.168.0.1", "a4:2b:b0:c1:0d:7f"},
                             {"192.168.0.50", "00:1b:09:0a:0b:0c"},
                             {"224.0.0.22", "01:00:5e:00:00:16"},
                             {"192.168.0.77", "00:11:22:33:44:55"}}));
}

TEST(ArpTable, ReadsTheKernelTableAndSkipsIncompleteEntries) {
  EXPECT_EQ(parse_arp_text(kProcNetArp),
            (ArpTable{{"127.0.0.31", "02:42:ac:11:00:1f"}, {"10.0.0.1", "02:42:ac:11:00:02"}}));

  mesalo::testing::TempDir dir;
  auto path = dir.path() / "arp";
  std::ofstream(path) << kProcNetArp;
  ProcArpSource source(path);
  EXPECT_EQ(lookup_mac_for_ip(source, "127.0.0.31"), "02:42:ac:11:00:1f");
  EXPECT_EQ(lookup_mac_for_ip(source, "127.000.0.31"), std::nullopt);  // only the canonical text matches
  // This row's MAC is all zeros, so the IP gets no entry.
  EXPECT_EQ(lookup_mac_for_ip(source, "127.0.0.32"), std::nullopt);
  // A missing file gives an empty table rather than an error.
  EXPECT_TRUE(ProcArpSource(dir.path() / "missing").read_arp_table().empty());
}

TEST(ArpTable, MacTokens) {
  struct Case {
    std::string_view token;
    std::optional<std::string> mac;
  };
  // Accepted tokens have six groups of one or two hex digits, split by '-' or ':'. They come back
  // lowercase, colon-separated and zero-padded. A wrong group count, non-hex digits, a three-digit
  // group, an empty group, the broadcast address and the all-zero address give none.
  for (const Case& c : {Case{"A4-2B-B0-C1-0D-7E", "a4:2b:b0:c1:0d:7e"}, Case{"0:1b:9:a:b:c", "00:1b:09:0a:0b:0c"},
                        Case{"a4-2b-b0-c1-0d", std::nullopt}, Case{"a4-2b-b0-c1-0d-7e-01", std::nullopt},
                        Case{"a4-2b-b0-c1-0d-7g", std::nullopt}, Case{"a4-2b-b0-c1-0d-123", std::nullopt},
                        Case{"a4--2b-b0-c1-0d", std::nullopt}, Case{"FF:FF:FF:FF:FF:FF", std::nullopt},
                        Case{"0-0-0-0-0-0", std::nullopt}, Case{"0x1", std::nullopt}}) {
    EXPECT_EQ(normalize_mac(c.token), c.mac) << c.token;
  }
}

}  // namespace
}  // namespace mesalo::printer_health
