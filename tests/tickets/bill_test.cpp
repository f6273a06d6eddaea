/*
 * Tests the bill printing: money formatted to two decimals, 48-column two-column rows, and the
 * transcript print_recibo sends to a fake port, checked against stored transcripts. The print
 * helper gives the port a new recording sink before each print and turns the sink's bytes into a
 * readable transcript, so each check sees only that print. The last test shows a paper-out or
 * cover-open status refusing the bill after only the kind and status queries, before the port is
 * opened.
 */
#include "tickets/bill.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/escpos_transcript.hpp"
#include "support/fake_printer_port.hpp"
#include "support/golden_file.hpp"
#include "support/text.hpp"
#include "tickets/bill_fixtures.hpp"

namespace mesalo::tickets {
namespace {

using fixtures::full_bill;

// Exact binary ties go to the even cent, so 0.125 gives 0,12 and 0.375 gives 0,38. 2.675 is stored
// just below its tie and gives 2,67. No thousands separator is added, so 1e9 prints as one run of
// digits.
TEST(FormatReais, TwoDecimalsRoundedFromTheExactDouble) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "R$ 12,50"},    {1234.5, "R$ 1234,50"}, {-3, "R$ -3,00"}, {0.125, "R$ 0,12"},
      {0.375, "R$ 0,38"},    {2.675, "R$ 2,67"},     {0, "R$ 0,00"},   {1e9, "R$ 1000000000,00"},
      {101.15, "R$ 101,15"}, {0.005, "R$ 0,01"},  // 0.005 lies just above the tie
  };
  for (const auto& c : cases) EXPECT_EQ(format_reais(c.value), c.text) << c.value;
}

// The blank count is 48 minus both texts' characters, so the first row is 13 + 27 + 8 = 48. When
// left and right together reach 48 or more, one blank still separates them and nothing is cut, so
// such rows run past 48.
TEST(FormatTwoColumnRow, FillsTo48CharactersWithAtLeastOneBlank) {
  EXPECT_EQ(format_two_column_row("2x Caipirinha", "R$ 36,00"),
            "2x Caipirinha" + std::string(27, ' ') + "R$ 36,00");
  EXPECT_EQ(format_two_column_row("1x Gin Tônica", "R$ 1,00"),
            "1x Gin Tônica" + std::string(28, ' ') + "R$ 1,00");
  EXPECT_EQ(text::char_count(format_two_column_row("1x Gin Tônica", "R$ 1,00")),
            48u);  // characters, not bytes
  EXPECT_EQ(format_two_column_row(std::string(40, 'a'), "1234567"), std::string(40, 'a') + " 1234567");  // 47
  EXPECT_EQ(format_two_column_row(std::string(41, 'a'), "1234567"), std::string(41, 'a') + " 1234567");  // 48
  EXPECT_EQ(format_two_column_row(std::string(60, 'a'), "R$ 1,00"),
            std::string(60, 'a') + " R$ 1,00");  // not cut
}

std::string print(testing::FakePrinterPort& port, const Recibo& recibo) {
  port.sink = std::make_shared<testing::RecordingSink>();
  const auto printed = print_recibo(port, "127.0.0.1:9100", recibo);
  EXPECT_TRUE(printed) << printed.error();
  return testing::escpos_transcript(port.sink->bytes());
}

TEST(PrintRecibo, FullBill) {
  testing::FakePrinterPort port;
  testing::expect_golden(print(port, full_bill()), "tickets/golden/bill_full.txt");
}

// None of table, items or payments is set, so the stored transcript records which sections are
// left out entirely.
TEST(PrintRecibo, BareBillWithoutTableItemsPaymentsOrInvoice) {
  testing::FakePrinterPort port;
  Recibo r;
  r.title = "Restaurante";
  r.data = "05/03/2025";
  r.hora = "09:30";
  r.desconto = -2;                                            // not positive: no row
  r.taxa_servico = std::numeric_limits<double>::quiet_NaN();  // NaN: no row
  r.nfce_status = "Autorizada";                               // capital A: no invoice line
  r.nfce_protocolo = "123";
  testing::expect_golden(print(port, r), "tickets/golden/bill_bare.txt");
}

// Resetting the protocol drops the invoice line, so the footer follows the last rule directly. An
// empty but present protocol still prints the line with nothing after the label.
TEST(PrintRecibo, InvoiceLineNeedsExactStatusAndAProtocol) {
  testing::FakePrinterPort port;
  Recibo r = full_bill();
  r.nfce_protocolo.reset();
  const std::string without = print(port, r);
  EXPECT_EQ(without.find("NFC-e"), std::string::npos);
  EXPECT_NE(without.find("-\n[center]MESALO - mesalo.app\n"), std::string::npos) << without;
  r.nfce_protocolo = "";
  EXPECT_NE(print(port, r).find("[center]NFC-e: \n[center]MESALO - mesalo.app\n"), std::string::npos);
}

TEST(PrintRecibo, RefusesPaperOutAndCoverOpenBeforeOpening) {
  const struct {
    PrinterKind kind;
    std::uint8_t status;
    const char* error;
  } cases[] = {
      {PrinterKind::Network, printers::kStatusPaperOut, "A impressora está sem papel"},
      {PrinterKind::Spooler, printers::kStatusCoverOpen, "A tampa da impressora está aberta"},
  };
  for (const auto& c : cases) {
    testing::FakePrinterPort port;
    port.kinds["printer"] = c.kind;
    port.status = c.status;
    EXPECT_EQ(print_recibo(port, "printer", full_bill()).error(), c.error);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"kind printer", "status printer"}));
  }
  // An unreachable status is not a refusal: the bill goes on to open the port, and the open error
  // comes back word for word.
  testing::FakePrinterPort unreachable;
  unreachable.status = printers::kStatusUnreachable;  // the connection decides
  unreachable.open_error = "IO error: Connection refused (os error 111)";
  EXPECT_EQ(print_recibo(unreachable, "printer", full_bill()).error(),
            "IO error: Connection refused (os error 111)");
}

}  // namespace
}  // namespace mesalo::tickets
