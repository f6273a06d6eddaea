/*
 * Tests the lenient readers that turn backend JSON rows into PrinterStatus, PracaRecord,
 * RecoveryPrinter and plain string lists. Only missing or wrongly typed required text makes a row
 * unreadable (nullopt) or makes it skipped in a list. Other wrong types fall back to defaults or
 * are dropped element by element, and order and duplicates are kept. printer_row supplies the four
 * required members so each case varies only what it adds.
 */
#include "state/row_readers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mesalo::state {
namespace {

using json::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Json parse(std::string_view text) {
  return Json::parse(text);
}

// The comma is added only when there are extra members, so "" still gives a valid object with just
// the four base members.
Json printer_row(std::string_view extra_members) {
  std::string text = R"({"id":"p1","name":"Bar","connection":"network","address":"127.0.0.1:9100")";
  if (!extra_members.empty()) text += std::string(",") + std::string(extra_members);
  return parse(text + "}");
}

// colunas is kept only when it parses as a non-negative JSON integer. 2.0 is a float, "48" is a
// string, and null, −10 and an absent member all fall back to 48; 0 is kept as given.
TEST(ReadPrinterStatus, ColunasDefaultsTo48UnlessANonNegativeInteger) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"("colunas":32)", 32},   {R"("colunas":0)", 0},
      {R"("colunas":null)", 48}, {R"("colunas":-10)", 48},
      {R"("colunas":42.5)", 48}, {R"("colunas":"48")", 48},
      {R"("colunas":2.0)", 48},  {"", 48},
  };
  for (const auto& [member, expected] : cases) {
    auto printer = read_printer_status(printer_row(member));
    ASSERT_TRUE(printer) << member;
    EXPECT_EQ(printer->colunas, expected) << member;
  }
}

// fila 9 and online false from the row are not used: a fresh entry starts at fila 0 and online.
// pracas holds only the names of active stations, and any string in last_printed_at, even "", sets
// has_printed.
TEST(ReadPrinterStatus, FreshEntryFromAFullRow) {
  auto printer = read_printer_status(printer_row(
      R"("colunas":80,"last_printed_at":"","pracas":[{"nome":"Bar","ativo":true,"ordem":2}],"fila":9,"online":false)"));
  ASSERT_TRUE(printer);
  EXPECT_EQ(*printer, (PrinterStatus{.id = "p1",
                                     .name = "Bar",
                                     .connection = "network",
                                     .address = "127.0.0.1:9100",
                                     .fila = 0,
                                     .online = true,
                                     .has_printed = true,  // an empty time stamp still counts
                                     .estado = std::nullopt,
                                     .pracas = {"Bar"},
                                     .last_printed_at = "",
                                     .colunas = 80}));
}

// has_printed depends on last_printed_at being a string: null and a number both leave it false,
// and null also leaves last_printed_at empty.
TEST(ReadPrinterStatus, LastPrintedAtNullMeansNeverPrinted) {
  auto printer = read_printer_status(printer_row(R"("last_printed_at":null)"));
  ASSERT_TRUE(printer);
  EXPECT_FALSE(printer->has_printed);
  EXPECT_EQ(printer->last_printed_at, std::nullopt);
  auto numeric = read_printer_status(printer_row(R"("last_printed_at":1700000000)"));
  ASSERT_TRUE(numeric);
  EXPECT_FALSE(numeric->has_printed);
}

// id, name, connection and address must all be strings. One that is missing, null or of another
// type, or a row that is not an object, gives nullopt even when other members such as colunas are
// valid.
TEST(ReadPrinterStatus, MissingRequiredTextGivesNothing) {
  const char* rows[] = {
      R"({"id":"p1","name":"Bar","connection":"network","address":null,"colunas":32})",
      R"({"id":"p1","name":"Bar","connection":"network"})",
      R"({"id":1,"name":"Bar","connection":"network","address":"a"})",
      R"({"id":"p1","name":["Bar"],"connection":"network","address":"a"})",
      R"({"id":"p1","name":"Bar","connection":false,"address":"a"})",
      R"("p1")",
      R"(7)",
  };
  for (const char* row : rows) EXPECT_EQ(read_printer_status(parse(row)), std::nullopt) << row;
}

// An entry counts unless ativo is exactly JSON false: missing, null and the string "false" all
// count. Nameless objects and non-objects are skipped, the repeated "Grelha" is kept in place, and
// input that is not an array gives an empty list.
TEST(CollectActivePracaNames, SkipsInactiveAndNamelessKeepingOrder) {
  Json stations = parse(R"([
    {"nome":"Bar","ativo":false},
    {"nome":"Grelha"},
    {"nome":"Saladas","ativo":true},
    {"ativo":true},
    {"nome":"Doces","ativo":"false"},
    {"nome":"Grelha","ativo":null,"ordem":1},
    "Forno",
    3
  ])");
  EXPECT_THAT(collect_active_praca_names(stations), ElementsAre("Grelha", "Saladas", "Doces", "Grelha"));
  EXPECT_THAT(collect_active_praca_names(parse(R"({"nome":"Bar"})")), IsEmpty());
}

TEST(ReadPrinterStatus, PracasThatIsNotAnArrayGivesNoStations) {
  // A pracas member that is not an array empties the station list but does not make the row
  // unreadable.
  auto printer = read_printer_status(printer_row(R"("pracas":{"nome":"Bar"})"));
  ASSERT_TRUE(printer);
  EXPECT_THAT(printer->pracas, IsEmpty());
}

// id and nome are required strings. printer_id is kept only as a string, so null and 5 both become
// nullopt, and an array row reads as nothing.
TEST(ReadPracaRecord, RequiresIdAndNome) {
  EXPECT_EQ(read_praca_record(parse(R"({"id":"s1","nome":"Bar","printer_id":"p1"})")),
            (PracaRecord{"s1", "Bar", "p1"}));
  EXPECT_EQ(read_praca_record(parse(R"({"id":"s1","nome":"Bar","printer_id":null})")),
            (PracaRecord{"s1", "Bar", std::nullopt}));
  EXPECT_EQ(read_praca_record(parse(R"({"id":"s1","nome":"Bar","printer_id":5})")),
            (PracaRecord{"s1", "Bar", std::nullopt}));
  EXPECT_EQ(read_praca_record(parse(R"({"id":"s1"})")), std::nullopt);
  EXPECT_EQ(read_praca_record(parse(R"({"nome":"Bar"})")), std::nullopt);
  EXPECT_EQ(read_praca_record(parse(R"(["s1","Bar"])")), std::nullopt);
}

// name and address are required strings. A missing or non-string connection becomes "", non-string
// pracas elements are dropped, and a non-array pracas becomes empty. encontrada is always false
// after reading, and non-object elements and a null input give nothing.
TEST(CollectRecoveryPrinters, KeepsPrintersWithNameAndAddress) {
  Json printers = parse(R"([
    {"name":"Bar","connection":"network","address":"127.0.0.1:9100","pracas":["Bar",1,null,"Drinks"]},
    {"name":"Caixa","address":"COM3","pracas":{"0":"x"}},
    {"name":"Sem endereço","connection":"usb"},
    {"connection":"usb","address":"usb:1"},
    "Cozinha",
    42,
    {"name":"Forno","connection":7,"address":"usb:2"}
  ])");
  EXPECT_THAT(collect_recovery_printers(printers),
              ElementsAre(RecoveryPrinter{"Bar", "network", "127.0.0.1:9100", {"Bar", "Drinks"}, false},
                          RecoveryPrinter{"Caixa", "", "COM3", {}, false},
                          RecoveryPrinter{"Forno", "", "usb:2", {}, false}));
  EXPECT_THAT(collect_recovery_printers(parse("null")), IsEmpty());
}

TEST(CollectStrings, OnlyStringElementsInOrder) {
  // Only top-level strings are taken, duplicates included; nested arrays and objects are not
  // searched, and a non-array gives an empty list.
  EXPECT_THAT(collect_strings(parse(R"(["a",1,"b",null,{"c":"d"},["e"],"a",true])")),
              ElementsAre("a", "b", "a"));
  EXPECT_THAT(collect_strings(parse(R"("a")")), IsEmpty());
}

}  // namespace
}  // namespace mesalo::state
