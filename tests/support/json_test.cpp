/*
 * Tests the JSON support layer against text read from disk and from network answers. parse_strict
 * must accept exactly one value amid JSON white space and refuse byte-order marks, NUL bytes,
 * trailing data and invalid UTF-8. It also refuses repeated keys within one object unless the
 * option turns that check off, and it shares its nesting bound with parse_lenient. Error messages
 * must say where reading stopped without echoing the text. Further cases cover the cost of keys
 * built to collide under std::hash, the field order kept by dump, the range rules of the integer
 * readers, the wording of type errors and member lookup on values that are not objects.
 */
#include "support/json.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/colliding_keys.hpp"
#include "support/thread_cpu_time.hpp"

namespace mesalo::json {
namespace {

// Only the four JSON white-space characters surround the object, on both sides, and none of them
// counts as trailing text.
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
  // Each case must fail with the default options, so the duplicate-key cases are refused by the
  // default check; the name tags a failing case in the test output.
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_strict(c.text).has_value()) << c.name;
  }
}

TEST(StrictJson, ANulByteIsNamedInTheError) {
  auto v = parse_strict(std::string("true\0", 5));
  ASSERT_FALSE(v.has_value());
  // The offset counts from zero: "true" fills offsets 0 to 3, so the NUL sits at 4.
  EXPECT_EQ(v.error(), "NUL byte at offset 4");
  // Turning off the duplicate check does not relax the NUL rule.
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
    // Duplicates are allowed so that each text fails only for the fault noted beside it.
    auto v = parse_strict(text, {.reject_duplicate_keys = false});
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().find("segredo"), std::string::npos) << v.error();
    // The place must be given as a column, which is checked by the word alone.
    EXPECT_NE(v.error().find("column"), std::string::npos) << v.error();
  }
}

TEST(StrictJson, SameKeyInSiblingObjectsIsNoDuplicate) {
  EXPECT_TRUE(parse_strict(R"([{"k":1},{"k":2}])").has_value());
  EXPECT_TRUE(parse_strict(R"({"a":{"k":1},"b":{"k":2}})").has_value());
  // Unlike the other errors, this one names a piece of the input: the key, between backticks.
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
}

TEST(StrictJson, DuplicatesCanBeAllowedWhereAnswersAreRead) {
  auto v = parse_strict(R"({"a":1,"a":2})", {.reject_duplicate_keys = false});
  ASSERT_TRUE(v.has_value());
}

// Writes depth copies of open, then inner, then depth copies of close; nested(2, "[", "1", "]")
// gives "[[1]]".
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(StrictJson, NestingIsBoundedWhileReading) {
  std::string wide = "[";
  // Each "[[]]," adds two levels inside the outer array, so the text never goes deeper than three
  // levels while holding 10,001 elements.
  for (int i = 0; i < 10'000; ++i) wide += "[[]],";
  wide += "[]]";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // Depth counts every array and object. The object cases wrap the inner {} in kMaxDepth - 1
  // levels, making kMaxDepth in all. Each mixed step adds two levels, so kMaxDepth / 2 steps reach
  // the limit when kMaxDepth is even.
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxDepth, "[", "1", "]"), true},
      {"arrays one past the limit", nested(kMaxDepth + 1, "[", "", "]"), false},
      {"objects at the limit", nested(kMaxDepth - 1, "{\"k\":", "{}", "}"), true},
      {"objects one past the limit", nested(kMaxDepth, "{\"k\":", "{}", "}"), false},
      {"mixed at the limit", nested(kMaxDepth / 2, "[{\"a\":", "1", "}]"), true},
      {"mixed past the limit", nested(kMaxDepth / 2 + 1, "[{\"a\":", "1", "}]"), false},
      // Far too deep to build, copy or destroy by recursion; refused long before its end.
      {"a hundred thousand levels", nested(100'000, "[", "", "]"), false},
      {"unclosed and deep", std::string(100'000, '['), false},
      // Many values side by side are not deep.
      {"wide", wide, true},
  };
  for (const auto& c : cases) {
    // Duplicates are allowed so that only depth decides, and the lenient reader must give the same
    // verdict.
    auto strict = parse_strict(c.text, {.reject_duplicate_keys = false});
    EXPECT_EQ(strict.has_value(), c.accepted) << c.name;
    EXPECT_EQ(parse_lenient(c.text).has_value(), c.accepted) << c.name;
    // The message is checked only where the text has a closing bracket; the unclosed case has
    // none, so its message is left unchecked.
    if (!c.accepted && c.text.find(']') != std::string::npos) {
      EXPECT_EQ(strict.error(), "JSON nested deeper than 128 levels") << c.name;
    }
  }
  // A value at the limit survives copies and comparisons.
  auto deep = parse_strict(nested(kMaxDepth, "[", "\"x\"", "]"));
  ASSERT_TRUE(deep.has_value());
  Json copy = *deep;
  EXPECT_EQ(copy, *deep);
  // dump must give back the same compact text, so the copy keeps every level and the output has no
  // spaces.
  EXPECT_EQ(dump(copy), nested(kMaxDepth, "[", "\"x\"", "]"));
}

// Writes count pairs "k0":0, "k1":1 and so on, each followed by a comma, then last and the closing
// brace; with count 2 and last "end":true it gives {"k0":0,"k1":1,"end":true}.
std::string object_with_keys(std::size_t count, std::string_view last) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) text += fmt::format("\"k{}\":{},", i, i);
  text += last;
  text += "}";
  return text;
}

TEST(StrictJson, LargeObjectsKeepTheirOrderAndTheDuplicateCheck) {
  auto big = parse_strict(object_with_keys(50'000, R"("end":true)"));
  ASSERT_TRUE(big.has_value()) << big.error();
  // The 50,000 numbered keys plus "end" make 50,001 entries.
  ASSERT_EQ(big->size(), 50'001u);
  std::size_t i = 0;
  // items() must yield the keys in the order they were read; i also counts "end", whose check is
  // skipped.
  for (const auto& [key, value] : big->items()) {
    if (i < 50'000) {
      ASSERT_EQ(key, fmt::format("k{}", i));
      ASSERT_EQ(value, i);
    }
    ++i;
  }
  EXPECT_EQ(big->items().begin().key(), "k0");
  EXPECT_EQ((*big)["end"], true);

  // A repeat is found in a small object, and in a large one on either side of its growth.
  for (std::size_t count : {3u, 15u, 16u, 17u, 50'000u}) {
    // With count 3 the text is {"k0":0,"k1":1,"k2":2,"k2":"again"}, so the repeat directly follows
    // its first use; with 50,000 it comes after every other key.
    auto repeated = parse_strict(object_with_keys(count, R"("k2":"again")"));
    ASSERT_FALSE(repeated.has_value()) << count;
    EXPECT_EQ(repeated.error(), "duplicate field `k2`") << count;

    // Where repeats are allowed the key keeps its first place and takes the last value.
    auto allowed = parse_strict(object_with_keys(count, R"("k2":"again")"), {.reject_duplicate_keys = false});
    ASSERT_TRUE(allowed.has_value()) << count;
    // The repeat adds no entry, so the size stays count.
    EXPECT_EQ(allowed->size(), count) << count;
    EXPECT_EQ(std::next(allowed->begin(), 2).key(), "k2");
    EXPECT_EQ((*allowed)["k2"], "again") << count;
    // parse_lenient must treat repeats the same way and give an equal value.
    EXPECT_EQ(parse_lenient(object_with_keys(count, R"("k2":"again")")), *allowed) << count;
  }
}

// Writes the keys in order through json_escaped, each with its index as value and a comma before
// every key but the first.
std::string object_of(const std::vector<std::string>& keys) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i)
    text += fmt::format("{}\"{}\":{}", i ? "," : "", testing::json_escaped(keys[i]), i);
  return text + "}";
}

// The best of three reads, in seconds of this thread's CPU time.
double cpu_seconds_to_read(const std::string& text) {
  // The start value is far above any real run, so the first measurement always replaces it.
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    double start = testing::thread_cpu_seconds();
    auto read = parse_strict(text);
    // Only the least of the three runs is kept, so a single run slowed by other work does not
    // decide the result.
    best = std::min(best, testing::thread_cpu_seconds() - start);
    EXPECT_TRUE(read.has_value());
  }
  return best;
}

TEST(StrictJson, KeysChosenToCollideReadAsFastAsOrdinaryOnes) {
  // Keys prepared against the standard library's fixed-seed hash would turn a table of the
  // object's keys into one long list: quadratic time for an answer of a megabyte.
  constexpr std::size_t kKeys = 20'000;
  const std::vector<std::string> colliding = testing::keys_colliding_under_std_hash(kKeys);
  // The generated keys must be distinct, or the object would hold repeats rather than collisions.
  ASSERT_EQ(std::set<std::string>(colliding.begin(), colliding.end()).size(), kKeys);
  const std::size_t one_hash = std::hash<std::string>{}(colliding.front());
  // Every key must share the first key's std::hash value, which proves the set really collides
  // before any timing starts.
  for (const auto& key : colliding)
    ASSERT_EQ(std::hash<std::string>{}(key), one_hash) << testing::json_escaped(key);

  std::vector<std::string> ordinary;
  // The ordinary keys match in count and have a fixed width, such as chave-0000000042 for i = 42,
  // so the two objects are of similar size.
  for (std::size_t i = 0; i < kKeys; ++i) ordinary.push_back(fmt::format("chave-{:010}", i));
  const std::string hostile = object_of(colliding);
  const std::string plain = object_of(ordinary);

  // Read whole and in order, and a repeat among them is still found.
  auto read = parse_strict(hostile);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), kKeys);
  EXPECT_EQ(read->begin().key(), colliding.front());
  EXPECT_EQ(std::prev(read->end()).key(), colliding.back());
  // The middle key, colliding[10,000], must map to its index, 10,000.
  EXPECT_EQ((*read)[colliding[kKeys / 2]], kKeys / 2);
  std::string repeated = hostile;
  // Inserts a last field just before the closing brace that repeats colliding[6,666], so the
  // repeat is met only after all 20,000 keys.
  repeated.insert(repeated.size() - 1, fmt::format(",\"{}\":0", testing::json_escaped(colliding[kKeys / 3])));
  auto refused = parse_strict(repeated);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), fmt::format("duplicate field `{}`", colliding[kKeys / 3]));

  double hostile_seconds = cpu_seconds_to_read(hostile);
  double plain_seconds = cpu_seconds_to_read(plain);
  // The colliding object may take at most ten times the ordinary one's time plus 50 milliseconds,
  // so that a very short ordinary timing does not make the bound too tight.
  EXPECT_LT(hostile_seconds, 10 * plain_seconds + 0.05)
      << "colliding keys " << hostile_seconds << " s, ordinary keys " << plain_seconds << " s";
}

TEST(StrictJson, ASyntaxErrorWinsOverAnEarlierDuplicate) {
  auto v = parse_strict(R"({"a":1,"a":2,)");
  ASSERT_FALSE(v.has_value());
  // The text that ends after the trailing comma must be reported as a syntax error, not as the
  // repeated "a" that comes before it.
  EXPECT_NE(v.error().find("syntax error"), std::string::npos) << v.error();
}

TEST(CompactOutput, KeepsFieldOrderAndNeverThrowsOnInvalidUtf8) {
  Json o = Json::object();
  o["z"] = 1;
  o["a"] = "x\xFFy";
  o["m"] = nullptr;
  // Fields come out in insertion order z, a, m rather than sorted, with no spaces, and the invalid
  // byte is replaced by a fixed three-byte sequence instead of raising an exception.
  EXPECT_EQ(dump(o), "{\"z\":1,\"a\":\"x\xEF\xBF\xBDy\",\"m\":null}");
}

TEST(IntegerReaders, FollowTheIntegerRules) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
  };
  // Values written with a fraction or an exponent are refused even when whole, as 2.0 and 1e2
  // show. Each reader then checks its own range: 4294967296, one past the u32 maximum, is still
  // read by the other two readers, and -1 is read only by as_i64.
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
    // Each text is a single valid value, read with Json::parse.
    Json v = Json::parse(c.text);
    EXPECT_EQ(as_i64(v), c.i64) << c.text;
    EXPECT_EQ(as_u64(v), c.u64) << c.text;
    EXPECT_EQ(as_u32(v), c.u32) << c.text;
  }
}

TEST(ReadingErrors, NameTheUnexpectedValue) {
  // Strings are shown in double quotes, and numbers and booleans in backticks. Null, arrays and
  // objects are named by kind alone, as null, sequence and map.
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
  // member gives nullptr when the value is not an object.
  EXPECT_EQ(member(Json::parse("[1]"), "a"), nullptr);
  // string_member gives nullopt when the field is not a string, but an empty string still counts
  // as a value.
  EXPECT_EQ(string_member(Json::parse(R"({"a":1})"), "a"), std::nullopt);
  EXPECT_EQ(string_member(Json::parse(R"({"a":""})"), "a"), "");
}

}  // namespace
}  // namespace mesalo::json
