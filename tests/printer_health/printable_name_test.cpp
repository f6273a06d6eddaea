#include "printer_health/printable_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mesalo::printer_health {
namespace {

std::optional<std::string> sanitize(std::string_view reply) {
  std::vector<std::uint8_t> bytes(reply.begin(), reply.end());
  return sanitize_printable_name(bytes);
}

TEST(PrintableName, CleansTheModelReply) {
  struct Case {
    std::string reply;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::string("_TM-T20\0", 8), "TM-T20"},
      {"TM-T20", "TM-T20"},                                        // no header, no NUL
      {std::string("__X1\0", 5), "_X1"},                           // only one underscore dropped
      {std::string("_  MP-4200 TH \0garbage", 22), "MP-4200 TH"},  // trimmed, cut at the NUL
      {std::string("_T\x01M\xff-\x7f"
                   "88\0",
                   10),
       "TM-88"},  // non-printables dropped
      {std::string("_\0", 2), std::nullopt},
      {"", std::nullopt},
      {"_A", std::nullopt},      // one character
      {"_12345", std::nullopt},  // no letter
      {std::string("_\0TM-T20", 8), std::nullopt},
      {"_ \t x \t", std::nullopt},  // the tab is dropped, the blanks trimmed: one character
      {"_" + std::string(100, 'M'), std::string(64, 'M')},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize(c.reply), c.expected) << "reply: " << c.reply;
}

}  // namespace
}  // namespace mesalo::printer_health
