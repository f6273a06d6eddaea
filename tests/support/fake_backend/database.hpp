#pragma once
// In-memory tables answering the subset of the REST interface (PostgREST) that the program
// uses: select with embedded relations (to-one and to-many, `!inner`, `!fk_name` hints),
// filters eq/neq/gt/gte/lt/lte/like/in/is with `not.` and `or=(...)`, filters, order and limit
// on embedded resources, order, limit/offset, Range, exact counts, inserts (with
// on_conflict merging), updates and deletes. Errors come as the REST interface's error
// objects {"code","details","hint","message"} with its statuses.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_backend/schema.hpp"
#include "support/json.hpp"

namespace mesalo::fake {

using json::Json;

struct RestError {
  int status = 400;
  std::string code;
  std::string message;
  Json details = nullptr;
  Json hint = nullptr;

  Json to_json() const;
};

// Who asks: a signed-in account of one restaurant, or nobody (the publishable key alone).
struct Viewer {
  std::optional<std::string> tenant_id;
  bool bypass_row_security = false;
};

struct RestAnswer {
  int status = 200;
  std::optional<Json> body;  // none: an empty body
  std::optional<std::string> content_range;
};

struct ReadOptions {
  bool count_exact = false;
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> range;  // first, last
};

struct WriteOptions {
  bool return_representation = false;
  bool merge_duplicates = false;
};

// Time stamps as the backend writes them: "2026-12-13T14:20:01.5+00:00" (0 to 6 fraction
// digits, trailing zeros dropped).
std::string format_timestamp(std::int64_t unix_micros);
// Reads ISO 8601 date-times ("T" or blank between date and time, optional fraction and
// offset; no offset means UTC) and plain dates.
std::optional<std::int64_t> parse_timestamp(std::string_view text);

// The text form of a UUID: 8-4-4-4-12 hexadecimal digits.
bool is_uuid(std::string_view text);

// Query string pairs, percent-decoded, "+" read as a blank (as the REST interface reads them).
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view raw_query);
std::string percent_decode(std::string_view text, bool plus_is_space);

class Database {
 public:
  using NowFn = std::function<std::int64_t()>;  // unix microseconds
  Database(Schema schema, NowFn now);

  const Schema& schema() const { return schema_; }

  // The REST verbs. `query` is the raw query string.
  RestAnswer get(std::string_view table, std::string_view query, const Viewer& viewer,
                 const ReadOptions& options) const;
  RestAnswer post(std::string_view table, std::string_view query, const Json& body, const Viewer& viewer,
                  const WriteOptions& options);
  RestAnswer patch(std::string_view table, std::string_view query, const Json& body, const Viewer& viewer,
                   const WriteOptions& options);
  RestAnswer remove(std::string_view table, std::string_view query, const Viewer& viewer,
                    const WriteOptions& options);

  // Direct access for tests and remote procedures (no row security, no foreign-key checks).
  // insert_row fills defaults and checks column names and types; it throws
  // std::invalid_argument on a bad row.
  Json insert_row(std::string_view table, Json row);
  std::vector<Json>& rows(std::string_view table);
  const std::vector<Json>& rows(std::string_view table) const;
  Json* find(std::string_view table, std::string_view id);

 private:
  Schema schema_;
  NowFn now_;
  std::map<std::string, std::vector<Json>, std::less<>> tables_;
};

}  // namespace mesalo::fake
