/*
 * Tests read_printer_selections, which turns an already parsed JSON value into a list of
 * PrinterSelection, accepting each element either as an object read by key or as an eight-element
 * array read by position. Failures come back as error text, and the tests pin that exact wording.
 * Duplicate keys are not the reader's concern: json::parse_strict refuses them while the text is
 * still being parsed.
 */
#include "state/printer_selection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mesalo::state {
namespace {

using json::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parses with the ordinary Json::parse, so only the reader's own checks are exercised here.
std::expected<std::vector<PrinterSelection>, std::string> read(std::string_view text) {
  return read_printer_selections(Json::parse(text));
}

// Positions follow the field order id, name, connection, address, praca_id, praca_original,
// testado, keep. In the object form id, praca_id and praca_original are optional and become
// nullopt when missing or null, testado defaults to false, and unknown keys such as the camel-case
// "pracaId" are ignored.
TEST(PrinterSelections, ReadsObjectsByKeyAndArraysByPosition) {
  auto read_back = read(R"([
    {"name":"Bar","connection":"network","address":"127.0.0.1:9100","keep":true,"pracaId":"ignored"},
    {"id":"p2","name":"","connection":"usb","address":"usb:1","praca_id":null,"praca_original":"s1",
     "testado":true,"keep":false},
    ["p3","Caixa","windows","Recibos",null,"s2",true,true],
    [null,"Forno","serial","COM3","s4",null,false,true]
  ])");
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_THAT(
      *read_back,
      ElementsAre(
          PrinterSelection{std::nullopt, "Bar", "network", "127.0.0.1:9100", std::nullopt, std::nullopt,
                           false, true},
          PrinterSelection{"p2", "", "usb", "usb:1", std::nullopt, "s1", true, false},
          PrinterSelection{"p3", "Caixa", "windows", "Recibos", std::nullopt, "s2", true, true},
          PrinterSelection{std::nullopt, "Forno", "serial", "COM3", "s4", std::nullopt, false, true}));
}

TEST(PrinterSelections, EmptyListIsValid) {
  auto read_back = read("[]");
  ASSERT_TRUE(read_back);
  EXPECT_THAT(*read_back, IsEmpty());
}

// The top level must be an array. Within an object, name is checked before connection and address,
// and a wrong type is reported before any later missing field, as with {"name":5}. Keys are
// case-sensitive, so "Name" counts as missing. Positional arrays must hold exactly eight elements,
// and one too many has its own message. An element that is neither object nor array is refused
// outright.
TEST(PrinterSelections, ReadingErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"selections":[]})", "invalid type: map, expected a sequence"},
      {R"("[]")", R"(invalid type: string "[]", expected a sequence)"},
      {R"(null)", "invalid type: null, expected a sequence"},
      // the first element that fails decides; the elements before it are not kept
      {R"([{"name":"A","connection":"c","address":"a","keep":true},
           {"name":"B","connection":"c","address":"a"}])",
       "missing field `keep`"},
      {R"([{"keep":true}])", "missing field `name`"},
      {R"([{"name":"B","address":"a","keep":true}])", "missing field `connection`"},
      {R"([{"name":"B","connection":"c","keep":true}])", "missing field `address`"},
      {R"([{"name":"B","connection":"c","address":"a","keep":true,"testado":"true"}])",
       R"(invalid type: string "true", expected a boolean)"},
      {R"([{"name":"B","connection":"c","address":"a","keep":1}])",
       "invalid type: integer `1`, expected a boolean"},
      {R"([{"name":5,"keep":true}])", "invalid type: integer `5`, expected a string"},
      {R"([{"name":null,"connection":"c","address":"a","keep":true}])",
       "invalid type: null, expected a string"},
      {R"([{"id":7,"name":"B","connection":"c","address":"a","keep":true}])",
       "invalid type: integer `7`, expected a string"},
      {R"([{"Name":"B","connection":"c","address":"a","keep":true}])", "missing field `name`"},
      // positional form
      {R"([["p1","B","c","a","s1","s0"]])",
       "invalid length 7, expected struct PrinterSelection with 8 elements"},
      {R"([["p1","B","c","a","s1"]])", "invalid length 7, expected struct PrinterSelection with 8 elements"},
      {R"([["p1","B","c","a","s1","s0",true]])",
       "invalid length 7, expected struct PrinterSelection with 8 elements"},
      {R"([["p1","B","c","a"]])", "invalid length 4, expected struct PrinterSelection with 8 elements"},
      {R"([[]])", "invalid length 0, expected struct PrinterSelection with 8 elements"},
      {R"([["p1","B","c","a",null,null,false,true,"x"]])",
       "invalid length 9, expected fewer elements in array"},
      {R"([["p1","B","c","a",null,null,"false",true]])",
       R"(invalid type: string "false", expected a boolean)"},
      {R"([[1,"B","c","a",null,null,false,true]])", "invalid type: integer `1`, expected a string"},
      // any other element
      {R"([null])", "invalid type: null, expected struct PrinterSelection"},
      {R"(["Bar"])", R"(invalid type: string "Bar", expected struct PrinterSelection)"},
      {R"([true])", "invalid type: boolean `true`, expected struct PrinterSelection"},
  };
  for (const auto& [text, expected] : cases) {
    auto read_back = read(text);
    // ASSERT stops at the first text that unexpectedly reads, before .error() would be called on a
    // value.
    ASSERT_FALSE(read_back) << text;
    EXPECT_EQ(read_back.error(), expected) << text;
  }
}

// The second "keep" is refused at the text level, so a later key cannot silently overwrite an
// earlier one.
TEST(PrinterSelections, KeyGivenTwiceIsRefusedWhenTheTextIsRead) {
  auto parsed =
      json::parse_strict(R"([{"name":"B","connection":"c","address":"a","keep":true,"keep":false}])");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "duplicate field `keep`");
}

}  // namespace
}  // namespace mesalo::state
