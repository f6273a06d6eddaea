/*
 * Pins the test page's ESC/POS output. print() renders a TestPageContent through an EscPosBuilder
 * into a recording sink, expects success and exactly one flush, and returns the bytes. One test
 * compares those bytes with a sequence spelled out by hand with ByteList; the others compare
 * golden transcripts or single transcript lines.
 */
#include "tickets/test_page.hpp"

#include <gtest/gtest.h>

#include "support/escpos_transcript.hpp"
#include "support/golden_file.hpp"
#include "support/recording_sink.hpp"

namespace mesalo::tickets {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes written out by hand: ASCII text pieces and raw byte lists, in order. Appended byte by
// byte: g++ 12 at -O3 takes the inlined range inserts for an overflow (-Wstringop-overflow).
struct ByteList {
  // The expected bytes, built up in the order the calls are chained.
  Bytes bytes;
  // Each character becomes one byte, and returning *this lets pieces chain, as in
  // expected("a")({...})("b").
  ByteList& operator()(std::string_view ascii) {
    for (char c : ascii) bytes.push_back(static_cast<std::uint8_t>(c));
    return *this;
  }
  ByteList& operator()(std::initializer_list<std::uint8_t> raw) {
    for (std::uint8_t byte : raw) bytes.push_back(byte);
    return *this;
  }
};

Bytes print(const TestPageContent& page) {
  testing::RecordingSink sink;
  EscPosBuilder printer(sink);
  const auto printed = print_test_page(printer, page);
  EXPECT_TRUE(printed) << printed.error();
  // One flush means the whole page leaves the builder in a single send.
  EXPECT_EQ(sink.flushes, 1u);
  return sink.bytes();
}

TEST(TestPage, NumberedPageForAStationByteForByte) {
  // Fields in order: address, printer name, station, page number and date text.
  const Bytes printed = print({"127.0.0.1", "Caixa", "Bar", 3, "05/03/2025 14:07"});
  // The line end and the 32-dash rule recur after many pieces, so they are named once.
  const std::initializer_list<std::uint8_t> lf = {0x1B, 0x64, 0x01};
  const std::string rule(32, '-');
  ByteList expected;
  expected({0x1B, 0x40, 0x1B, 0x74, 0x02, 0x1B, 0x61, 0x01})("IMPRESSORA")(lf);
  expected({0x1B, 0x45, 0x01, 0x1D, 0x21, 0x55, 0x33, 0x1B, 0x64, 0x01, 0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00});
  expected("TESTE")(lf)(rule)(lf);
  expected({0x1D, 0x21, 0x11})("BAR")(lf)({0x1D, 0x21, 0x00})(rule)(lf);
  expected({0x1B, 0x61, 0x00})("Impressora: Caixa")(lf);
  expected({0x45, 0x6E, 0x64, 0x65, 0x72, 0x65, 0x87, 0x6F, 0x3A, 0x20})("127.0.0.1")(lf);
  expected("05/03/2025 14:07")(lf)(lf)({0x1B, 0x61, 0x01});
  // Non-ASCII letters are single bytes in the page's code page, so the text is split around them.
  expected("Mesalo Impress")({0xC6})("o")(lf);
  expected("Se esta folha saiu, est")({0xA0})(" tudo certo.")(lf);
  expected({0x1B, 0x64, 0x02, 0x1D, 0x56, 0x41, 0x00});
  EXPECT_EQ(printed, expected.bytes);
}

TEST(TestPage, NumberedPageWithoutStationAsksToChooseOne) {
  // The printer and station hold only blanks, which the page treats as absent; the golden file
  // then shows the page asking for a station.
  testing::expect_golden(
      testing::escpos_transcript(print({"Windows: Cozinha 2", "  ", " \t", 12, "31/12/2023 23:30"})),
      "tickets/golden/test_page_without_station.txt");
}

TEST(TestPage, DashboardPageHasNoNumberAndNoHint) {
  testing::expect_golden(
      testing::escpos_transcript(print({"", std::nullopt, std::nullopt, std::nullopt, "01/01/1970 00:00"})),
      "tickets/golden/test_page_unnumbered.txt");
}

TEST(TestPage, StationIsTrimmedAndUpperCasedAndNumbersPrintWhole) {
  // 4294967295 is the largest 32-bit value and must print in full. The station " praça " must come
  // back trimmed and upper-cased, with its accented letter.
  const auto lines = testing::escpos_lines(print({"127.0.0.1", std::nullopt, " praça ", 4294967295u, "x"}));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1], "[bold][size 6x6]4294967295");
  EXPECT_EQ(lines[4], "[size 2x2]PRAÇA");
  // Zero is printed as "0" and not dropped as if no number were given.
  const auto zero = testing::escpos_lines(print({"127.0.0.1", std::nullopt, std::nullopt, 0u, "x"}));
  EXPECT_EQ(zero[1], "[bold][size 6x6]0");
}

}  // namespace
}  // namespace mesalo::tickets
