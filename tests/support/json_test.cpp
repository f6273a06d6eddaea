#include "support/json.hpp"

#include <gtest/gtest.h>

namespace mesalo::json {
namespace {

TEST(StrictJson, AcceptsOneValueWithJsonWhiteSpaceAround) {
  auto v = parse_strict(" \t\r\n{\"a\":1}\n ");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ((*v)["a"], 1);
}

TEST(StrictJson, RefusesWhatAStoredFileMustNotHold) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}"},
      {"trailing text", "{\"a\":1}x"},
      {"second value", "{\"a\":1} {}"},
      {"duplicate key", "{\"a\":1,\"a\":1}"},
      {"nested duplicate key", "{\"o\":{\"k\":true,\"k\":false}}"},
      {"invalid UTF-8 in a text", "{\"a\":\"\xC3\"}"},
      {"empty", ""},
      {"single quotes", "{'a':1}"},
      {"NUL after a value", std::string("1\0x", 3)},
      {"NUL padding after an object", std::string("{\"a\":1}\0\0\0\0", 11)},
      {"NUL inside a text", std::string("{\"a\":\"b\0c\"}", 11)},
      {"NUL alone", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_strict(c.text).has_value()) << c.name;
  }
}

TEST(StrictJson, ANulByteIsNamedInTheError) {
  auto v = parse_strict(std::string("true\0", 5));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "NUL byte at offset 4");
  auto lenient = parse_strict(std::string("[1]\0", 4), {.reject_duplicate_keys = false});
  EXPECT_FALSE(lenient.has_value());
}

TEST(StrictJson, ErrorsNameThePlaceButNeverQuoteTheText) {
  // Answers carry tokens and passwords; a reading error may reach the log.
  const std::string texts[] = {
      R"({"access_token":"segredo-abc)",            // cut inside a text
      R"({"access_token":"segredo-abc"} segredo)",  // trailing text
      R"({"access_token":segredo})",                // a bare word
      "{\"access_token\":\"segredo\x01\"}",         // a control character inside a text
      "{\"password\":\"segredo\xC3\"}",             // invalid UTF-8 inside a text
  };
  for (const auto& text : texts) {
    auto v = parse_strict(text, {.reject_duplicate_keys = false});
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().find("segredo"), std::string::npos) << v.error();
    EXPECT_NE(v.error().find("column"), std::string::npos) << v.error();
  }
}

TEST(StrictJson, SameKeyInSiblingObjectsIsNoDuplicate) {
  EXPECT_TRUE(parse_strict(R"([{"k":1},{"k":2}])").has_value());
  EXPECT_TRUE(parse_strict(R"({"a":{"k":1},"b":{"k":2}})").has_value());
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
}

TEST(StrictJson, DuplicatesCanBeAllowedWhereAnswersAreRead) {
  auto v = parse_strict(R"({"a":1,"a":2})", {.reject_duplicate_keys = false});
  ASSERT_TRUE(v.has_value());
}

TEST(CompactOutput, KeepsFieldOrderAndNeverThrowsOnInvalidUtf8) {
  Json o = Json::object();
  o["z"] = 1;
  o["a"] = "x\xFFy";
  o["m"] = nullptr;
  EXPECT_EQ(dump(o), "{\"z\":1,\"a\":\"x\xEF\xBF\xBDy\",\"m\":null}");
}

TEST(IntegerReaders, FollowTheIntegerRules) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
  };
  const Case cases[] = {
      {"0", 0, 0u, 0u},
      {"2", 2, 2u, 2u},
      {"-1", -1, std::nullopt, std::nullopt},
      {"2.0", std::nullopt, std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt, std::nullopt},
      {"4294967295", 4294967295, 4294967295u, 4294967295u},
      {"4294967296", 4294967296, 4294967296u, std::nullopt},
      {"9223372036854775807", INT64_MAX, 9223372036854775807u, std::nullopt},
      {"9223372036854775808", std::nullopt, 9223372036854775808u, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, UINT64_MAX, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"\"5\"", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Json v = Json::parse(c.text);
    EXPECT_EQ(as_i64(v), c.i64) << c.text;
    EXPECT_EQ(as_u64(v), c.u64) << c.text;
    EXPECT_EQ(as_u32(v), c.u32) << c.text;
  }
}

TEST(ReadingErrors, NameTheUnexpectedValue) {
  EXPECT_EQ(invalid_type(Json::parse("\"true\""), "a boolean"),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(invalid_type(Json::parse("5"), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_type(Json::parse("-1"), "u32"), "invalid type: integer `-1`, expected u32");
  EXPECT_EQ(invalid_type(Json::parse("1.5"), "u32"), "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(invalid_type(Json::parse("null"), "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_type(Json::parse("true"), "a string"), "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(invalid_type(Json::parse("[]"), "a string"), "invalid type: sequence, expected a string");
  EXPECT_EQ(invalid_type(Json::parse("{}"), "a sequence"), "invalid type: map, expected a sequence");
}

TEST(MemberAccess, NonObjectsHaveNoKeys) {
  EXPECT_EQ(member(Json::parse("[1]"), "a"), nullptr);
  EXPECT_EQ(string_member(Json::parse(R"({"a":1})"), "a"), std::nullopt);
  EXPECT_EQ(string_member(Json::parse(R"({"a":""})"), "a"), "");
}

}  // namespace
}  // namespace mesalo::json
