/*
 * An in-memory imitation of a REST table interface over JSON rows, used by the fake backend.
 * Database keeps one vector of Json rows per schema table. get, post, patch and remove each parse
 * the query string, then use Planner to build a Node tree: the select list, relations embedded
 * through foreign keys, filters, order, limit and offset. Reader then applies per-tenant row
 * visibility and renders rows with their embeddings. Problems are thrown inside as RestError by
 * fail, and each public entry point turns them into a status and a JSON error body. Timestamps are
 * stored as canonical UTC text and compared as microseconds since the Unix epoch.
 */
#include "support/fake_backend/database.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

namespace mesalo::fake {

// The error body has all four keys; details and hint are null unless the failure supplied them.
Json RestError::to_json() const {
  Json out = Json::object();
  out["code"] = code;
  out["details"] = details;
  out["hint"] = hint;
  out["message"] = message;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Time stamps

namespace {

// Counts days from the Unix epoch to a proleptic Gregorian date. Years are shifted to start in
// March, so a leap day is the last day of its year. Whole 400-year eras of 146097 days keep the
// integer division exact for negative years too. The constant moves the count from the era origin
// to the epoch.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil: it splits the day count into eras and a day of era, then
// recovers year, month and day. As before, months are counted from March, so the year is moved up
// one for January and February.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Reads exactly `count` decimal digits. s is advanced only on success; on failure `out` may hold a
// partial value.
bool read_digits(std::string_view& s, std::size_t count, int& out) {
  if (s.size() < count) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(count);
  return true;
}

bool eat(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

// Uses floor division for negative values, so micros and in_day never go negative. For example, -1
// µs gives seconds -1, micros 999999, days -1 and in_day 86399, which prints as 23:59:59.999999 on
// the day before the epoch.
std::string format_timestamp(std::int64_t unix_micros) {
  std::int64_t seconds = unix_micros >= 0 ? unix_micros / 1'000'000 : -((-unix_micros + 999'999) / 1'000'000);
  std::int64_t micros = unix_micros - seconds * 1'000'000;
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  std::int64_t in_day = seconds - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, in_day / 3600,
                                in_day / 60 % 60, in_day % 60);
  if (micros != 0) {
    // Trailing zeros are trimmed, so 500000 µs prints as ".5". Whole seconds get no fraction at
    // all.
    std::string fraction = fmt::format("{:06}", micros);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out + "+00:00";
}

// Accepts a date alone, which means midnight UTC. Otherwise it needs a 'T' or a space, then HH:MM,
// optional :SS and an optional fraction. The zone may be Z, ±HH, ±HH:MM or ±HHMM; none means UTC.
// The zone is subtracted: with "+03:00", 10800 s are taken away.
std::optional<std::int64_t> parse_timestamp(std::string_view s) {
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!read_digits(s, 4, year) || !eat(s, '-') || !read_digits(s, 2, month) || !eat(s, '-') ||
      !read_digits(s, 2, day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::int64_t micros = 0;
  std::int64_t offset_seconds = 0;
  if (!s.empty()) {
    if (!eat(s, 'T') && !eat(s, ' ')) return std::nullopt;
    if (!read_digits(s, 2, hour) || !eat(s, ':') || !read_digits(s, 2, minute)) return std::nullopt;
    if (eat(s, ':') && !read_digits(s, 2, second)) return std::nullopt;
    if (eat(s, '.')) {
      int digits = 0;
      while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.front()))) {
        // Only the first six fraction digits count and the rest are dropped. ".5" reads 5, then is
        // scaled by ten five times to 500000 µs.
        if (digits < 6) micros = micros * 10 + (s.front() - '0');
        ++digits;
        s.remove_prefix(1);
      }
      if (digits == 0) return std::nullopt;
      for (int i = digits; i < 6; ++i) micros *= 10;
    }
    if (eat(s, 'Z') || eat(s, 'z')) {
    } else if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
      int sign = s.front() == '-' ? -1 : 1;
      s.remove_prefix(1);
      int oh, om = 0;
      if (!read_digits(s, 2, oh)) return std::nullopt;
      if (eat(s, ':')) {
        if (!read_digits(s, 2, om)) return std::nullopt;
      } else if (s.size() >= 2) {
        read_digits(s, 2, om);
      }
      offset_seconds = sign * (oh * 3600 + om * 60);
    }
    // Nothing may follow the zone. Hour 24 and second 60 are accepted and simply add to the
    // seconds count.
    if (!s.empty() || hour > 24 || minute > 59 || second > 60) return std::nullopt;
  }
  std::int64_t seconds =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
      minute * 60 + second - offset_seconds;
  return seconds * 1'000'000 + micros;
}

// ---------------------------------------------------------------------------------------------
// Query text

bool is_uuid(std::string_view s) {
  // Exactly 36 characters, with dashes at 8, 13, 18 and 23 and hex digits of either case
  // elsewhere.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Decodes %XX only when two hex digits follow; a lone or malformed '%' is kept as it is. '+'
// becomes a space only when plus_is_space is set.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits on '&' and decodes keys and values. Empty pairs are skipped, and a key without '=' gets
// an empty value. Order and duplicates are kept, so "a=1&&b" gives (a, "1") and (b, "").
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true);
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Errors

[[noreturn]] void fail(int status, std::string code, std::string message, Json details = nullptr,
                       Json hint = nullptr) {
  // All request errors go through here as an exception, caught by the public Database methods.
  throw RestError{status, std::move(code), std::move(message), std::move(details), std::move(hint)};
}

[[noreturn]] void parse_failure(std::string_view what, std::string_view text) {
  fail(400, "PGRST100", fmt::format("\"failed to parse {} ({})\" (line 1, column 1)", what, text),
       "unexpected end of input");
}

[[noreturn]] void missing_column(const TableDef& table, std::string_view column) {
  fail(400, "42703", fmt::format("column {}.{} does not exist", table.name, column));
}

std::string type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Uuid:
      return "uuid";
    case ColumnType::Text:
      return "text";
    case ColumnType::Integer:
      return "integer";
    case ColumnType::Numeric:
      return "numeric";
    case ColumnType::Boolean:
      return "boolean";
    case ColumnType::Timestamp:
      return "timestamp with time zone";
    case ColumnType::Date:
      return "date";
    case ColumnType::Jsonb:
      return "jsonb";
  }
  return "text";
}

// Date and timestamp literals use code 22007, and every other type uses 22P02.
[[noreturn]] void bad_literal(ColumnType type, std::string_view text) {
  std::string code = type == ColumnType::Timestamp || type == ColumnType::Date ? "22007" : "22P02";
  fail(400, code, fmt::format("invalid input syntax for type {}: \"{}\"", type_name(type), text));
}

// ---------------------------------------------------------------------------------------------
// Typed values

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A leading '+' is dropped, then the whole rest must parse. "", "+", "1x" and values out of the
// int64 range all give none.
std::optional<std::int64_t> parse_int(std::string_view s) {
  std::int64_t v;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The whole text must parse; infinities and NaN are refused.
std::optional<double> parse_double(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string text(s);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Case-insensitive; for example "T", "yes" and "1" are true, while "off" and "N" are false.
std::optional<bool> parse_bool(std::string_view s) {
  std::string l = lower(s);
  if (l == "t" || l == "true" || l == "yes" || l == "on" || l == "1" || l == "y") return true;
  if (l == "f" || l == "false" || l == "no" || l == "off" || l == "0" || l == "n") return false;
  return std::nullopt;
}

// A literal of a filter, read as the column's type.
using Literal = std::variant<std::string, std::int64_t, double, bool>;

// Every case returns or calls bad_literal, which never returns, so no case falls into the next.
// Uuids are lowered, matching stored_literal, so uuid comparison ignores case. Dates are checked
// but kept as text, so they compare as strings.
Literal read_literal(ColumnType type, std::string_view text) {
  switch (type) {
    case ColumnType::Uuid:
      if (!is_uuid(text)) bad_literal(type, text);
      return lower(text);
    case ColumnType::Integer:
      if (auto v = parse_int(text)) return *v;
      bad_literal(type, text);
    case ColumnType::Numeric:
      if (auto v = parse_double(text)) return *v;
      bad_literal(type, text);
    case ColumnType::Boolean:
      if (auto v = parse_bool(text)) return *v;
      bad_literal(type, text);
    case ColumnType::Timestamp:
      // -1 marks "now"; Planner::resolve_now replaces it with the request's time.
      if (lower(text) == "now") return std::int64_t{-1};  // resolved by the caller
      if (auto v = parse_timestamp(text)) return *v;
      bad_literal(type, text);
    case ColumnType::Date:
      if (!parse_timestamp(text)) bad_literal(type, text);
      return std::string(text);
    case ColumnType::Text:
    case ColumnType::Jsonb:
      return std::string(text);
  }
  return std::string(text);
}

// The stored value as a literal of the column's type; none for null.
std::optional<Literal> stored_literal(ColumnType type, const Json& value) {
  if (value.is_null()) return std::nullopt;
  // Maps a stored JSON value to the alternative read_literal gives the same column type, so
  // compare_literals sees matching types. A value that cannot be read that way gives none, and
  // filters treat it like null.
  switch (type) {
    case ColumnType::Uuid:
      return lower(value.get<std::string>());
    case ColumnType::Integer:
      if (auto v = json::as_i64(value)) return *v;
      return std::nullopt;
    case ColumnType::Numeric:
      if (auto v = json::as_f64(value)) return *v;
      return std::nullopt;
    case ColumnType::Boolean:
      if (value.is_boolean()) return value.get<bool>();
      return std::nullopt;
    case ColumnType::Timestamp:
      if (value.is_string()) {
        if (auto v = parse_timestamp(value.get<std::string>())) return *v;
      }
      return std::nullopt;
    case ColumnType::Text:
    case ColumnType::Date:
      if (value.is_string()) return value.get<std::string>();
      // Non-string values in text and date columns compare by their JSON text.
      return json::dump(value);
    case ColumnType::Jsonb:
      return json::dump(value);
  }
  return std::nullopt;
}

// Both literals must hold the same alternative; otherwise std::get throws std::bad_variant_access.
// Callers meet this by reading both sides by one column type, or as text for like.
int compare_literals(const Literal& a, const Literal& b) {
  return std::visit(
      [&](const auto& x) -> int {
        using X = std::decay_t<decltype(x)>;
        const X& y = std::get<X>(b);
        if (x < y) return -1;
        if (y < x) return 1;
        return 0;
      },
      a);
}

// '*' and '%' match any run, including an empty one, and '_' matches one character. With fold,
// both sides are lowered, which gives ilike.
bool like(std::string_view text, std::string_view pattern, bool fold) {
  std::string t = fold ? lower(text) : std::string(text);
  std::string p = fold ? lower(pattern) : std::string(pattern);
  // Iterative glob with "*" and "%" as any run of characters.
  std::size_t ti = 0, pi = 0, star = std::string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && (p[pi] == '_' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) ++pi;
  return pi == p.size();
}

// ---------------------------------------------------------------------------------------------
// Parsed requests

struct Condition {
  // A leaf tests one column; Or and And combine their children. negate is applied after evaluation
  // in either case.
  enum class Kind { Leaf, Or, And } kind = Kind::Leaf;
  bool negate = false;
  // Leaf
  const ColumnDef* column = nullptr;
  std::string op;
  std::vector<Literal> operands;
  // For the "is" operator: one of "null", "true", "false" or "unknown", lowered.
  std::string is_value;
  // Or / And
  std::vector<Condition> children;
};

struct OrderTerm {
  const ColumnDef* column = nullptr;
  bool descending = false;
  bool nulls_first = false;
};

// One level of a select. outputs keeps the select order; each output is either a column or an
// index into children.
struct Node {
  const TableDef* table = nullptr;
  struct Child;
  struct Output {
    std::string key;
    const ColumnDef* column = nullptr;  // or
    std::size_t child = 0;
  };
  std::vector<Output> outputs;
  std::vector<Child> children;
  std::vector<Condition> conditions;
  std::vector<OrderTerm> order;
  // None means no limit.
  std::optional<std::uint64_t> limit;
  std::uint64_t offset = 0;
};

// to_one is true when the parent row holds the key column, so it embeds one object. Otherwise the
// child table points back and a list is embedded. inner drops parent rows whose embedding is null
// or empty.
struct Node::Child {
  std::string key;
  const ForeignKeyDef* fk = nullptr;
  bool to_one = false;
  bool inner = false;
  Node node;
};

// Splits on commas at parenthesis depth 0 outside double quotes; a backslash inside quotes skips
// the next character. The result always has at least one part, so "" gives one empty part.
std::vector<std::string_view> split_top_level(std::string_view text) {
  std::vector<std::string_view> parts;
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted && c == '\\') {
      ++i;  // an escaped character inside a quoted value
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  return std::ranges::all_of(s, [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Turns query text into a Node tree. now_ is fixed when the planner is made, so every "now" in one
// request resolves to the same instant.
class Planner {
 public:
  Planner(const Schema& schema, std::int64_t now) : schema_(schema), now_(now) {}

  // Items may be "col", "alias:col", "*", or "alias:rel!hint!inner(inner select)". An empty select
  // means "*", and an empty item is a parse error.
  Node build_select(const TableDef& table, std::string_view select) const {
    Node node;
    node.table = &table;
    if (select.empty()) select = "*";
    for (std::string_view item : split_top_level(select)) {
      if (item.empty()) parse_failure("select", select);
      std::string_view alias;
      // A colon counts as an alias only before any '('. Colons inside an embedded select belong to
      // the inner level, and for a plain item npos is always greater.
      if (auto colon = item.find(':'); colon != std::string_view::npos && item.find('(') > colon) {
        alias = item.substr(0, colon);
        item = item.substr(colon + 1);
      }
      std::size_t paren = item.find('(');
      if (paren == std::string_view::npos) {
        if (item == "*") {
          for (const auto& c : table.columns) node.outputs.push_back({c.name, &c, 0});
          continue;
        }
        if (!is_identifier(item)) parse_failure("select", select);
        const ColumnDef* column = table.column(item);
        if (!column) missing_column(table, item);
        node.outputs.push_back({std::string(alias.empty() ? item : alias), column, 0});
        continue;
      }
      if (item.back() != ')') parse_failure("select", select);
      std::string_view head = item.substr(0, paren);
      std::string_view inner_select = item.substr(paren + 1, item.size() - paren - 2);
      std::vector<std::string_view> marks;
      std::size_t bang;
      // Peels the '!' marks from the right. "inner" sets an inner join, "left" is the default, and
      // any other identifier is the relation hint; with several hints the leftmost is applied last
      // and wins.
      while ((bang = head.rfind('!')) != std::string_view::npos) {
        marks.push_back(head.substr(bang + 1));
        head = head.substr(0, bang);
      }
      bool inner = false;
      std::optional<std::string_view> hint;
      for (auto mark : marks) {
        if (mark == "inner") {
          inner = true;
        } else if (mark == "left") {
        } else if (is_identifier(mark)) {
          hint = mark;
        } else {
          parse_failure("select", select);
        }
      }
      if (!is_identifier(head)) parse_failure("select", select);
      Node::Child child = relate(table, head, hint);
      child.key = std::string(alias.empty() ? head : alias);
      child.inner = inner;
      // relate has already failed unless the named table exists, so the dereference cannot be
      // null.
      child.node = build_select(*schema_.table(head), inner_select);
      node.outputs.push_back({child.key, nullptr, node.children.size()});
      node.children.push_back(std::move(child));
    }
    return node;
  }

  // Looks for foreign keys in both directions between the two tables, optionally narrowed by a
  // hint naming the key or its column. None gives 400 PGRST200, more than one gives status 300
  // PGRST201, and exactly one is returned.
  Node::Child relate(const TableDef& parent, std::string_view name,
                     std::optional<std::string_view> hint) const {
    std::vector<Node::Child> candidates;
    if (schema_.table(name)) {
      for (const auto& fk : schema_.foreign_keys) {
        bool hinted = !hint || fk.name == *hint || fk.column == *hint;
        if (!hinted) continue;
        if (fk.table == parent.name && fk.ref_table == name)
          candidates.push_back({"", &fk, true, false, {}});
        else if (fk.table == name && fk.ref_table == parent.name)
          candidates.push_back({"", &fk, false, false, {}});
      }
    }
    if (candidates.empty()) {
      fail(
          400, "PGRST200",
          fmt::format("Could not find a relationship between '{}' and '{}' in the schema cache", parent.name,
                      name),
          fmt::format("Searched for a foreign key relationship between '{}' and '{}' in the schema 'public', "
                      "but no matches were found.",
                      parent.name, name));
    }
    if (candidates.size() > 1) {
      fail(300, "PGRST201",
           fmt::format("Could not embed because more than one relationship was found for '{}' and '{}'",
                       parent.name, name));
    }
    return std::move(candidates.front());
  }

  // "op.value" or "not.op.value" for `column`.
  Condition leaf(const ColumnDef& column, std::string_view text) const {
    // Reads "op.value", with an optional leading "not.", for one column. The operand is read as
    // the column's type, except with like and ilike, where it is read as text.
    Condition c;
    c.column = &column;
    std::string_view rest = text;
    if (rest.starts_with("not.")) {
      c.negate = true;
      rest.remove_prefix(4);
    }
    std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) parse_failure("filter", text);
    c.op = std::string(rest.substr(0, dot));
    std::string_view operand = rest.substr(dot + 1);
    static const std::vector<std::string> kOps = {"eq",  "neq",  "gt",    "gte", "lt",
                                                  "lte", "like", "ilike", "in",  "is"};
    if (std::ranges::find(kOps, c.op) == kOps.end()) parse_failure("filter", text);
    if (c.op == "is") {
      std::string v = lower(operand);
      if (v != "null" && v != "true" && v != "false" && v != "unknown") parse_failure("filter", text);
      c.is_value = v;
      return c;
    }
    ColumnType type = column.type;
    if (c.op == "like" || c.op == "ilike") type = ColumnType::Text;
    // The operand must be wrapped in parentheses. "()" gives no operands, so "in" is then false
    // for every non-null value.
    if (c.op == "in") {
      if (operand.size() < 2 || operand.front() != '(' || operand.back() != ')')
        parse_failure("filter", text);
      std::string_view list = operand.substr(1, operand.size() - 2);
      if (!list.empty()) {
        for (std::string_view item : split_top_level(list)) {
          std::string value(item);
          if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string unquoted;
            // Strips the surrounding quotes; a backslash makes the next character literal, so
            // "a\,b" keeps the comma.
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
              if (value[i] == '\\' && i + 2 < value.size()) ++i;
              unquoted.push_back(value[i]);
            }
            value = std::move(unquoted);
          }
          c.operands.push_back(resolve_now(read_literal(type, value)));
        }
      }
      return c;
    }
    c.operands.push_back(resolve_now(read_literal(type, operand)));
    return c;
  }

  Literal resolve_now(Literal literal) const {
    if (auto* v = std::get_if<std::int64_t>(&literal); v && *v == -1) return now_;
    return literal;
  }

  // The inside of "or=(...)" / "and=(...)".
  Condition logic(const TableDef& table, bool is_or, std::string_view text, bool negate) const {
    // The text must be "(...)". Each part is a nested "or(...)" or "and(...)", either optionally
    // prefixed "not.", or a leaf written column.op.value.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') parse_failure("logic tree", text);
    Condition group;
    group.kind = is_or ? Condition::Kind::Or : Condition::Kind::And;
    group.negate = negate;
    for (std::string_view part : split_top_level(text.substr(1, text.size() - 2))) {
      bool part_negate = false;
      std::string_view p = part;
      if (p.starts_with("not.")) {
        part_negate = true;
        p.remove_prefix(4);
      }
      if (p.starts_with("or(") || p.starts_with("and(")) {
        bool sub_or = p.starts_with("or(");
        // Skipping two or three characters leaves exactly the "(...)" that the recursive call
        // expects.
        group.children.push_back(logic(table, sub_or, p.substr(sub_or ? 2 : 3), part_negate));
        continue;
      }
      std::size_t dot = part.find('.');
      if (dot == std::string_view::npos) parse_failure("logic tree", text);
      std::string_view column_name = part.substr(0, dot);
      const ColumnDef* column = table.column(column_name);
      if (!column) missing_column(table, column_name);
      group.children.push_back(leaf(*column, part.substr(dot + 1)));
    }
    return group;
  }

  // Each item is column[.asc|.desc][.nullsfirst|.nullslast]. Without a nulls mark, nulls go first
  // only when descending; for example, "created_at.desc" sorts nulls first.
  std::vector<OrderTerm> order(const TableDef& table, std::string_view text) const {
    std::vector<OrderTerm> terms;
    for (std::string_view item : split_top_level(text)) {
      std::vector<std::string_view> pieces;
      std::size_t start = 0;
      while (true) {
        std::size_t dot = item.find('.', start);
        pieces.push_back(item.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      if (pieces.empty() || pieces.size() > 3 || pieces[0].empty()) parse_failure("order", text);
      const ColumnDef* column = table.column(pieces[0]);
      if (!column) missing_column(table, pieces[0]);
      OrderTerm term{column, false, false};
      bool nulls_given = false;
      for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i] == "asc")
          term.descending = false;
        else if (pieces[i] == "desc")
          term.descending = true;
        else if (pieces[i] == "nullsfirst")
          nulls_given = true, term.nulls_first = true;
        else if (pieces[i] == "nullslast")
          nulls_given = true, term.nulls_first = false;
        else
          parse_failure("order", text);
      }
      if (!nulls_given) term.nulls_first = term.descending;
      terms.push_back(term);
    }
    return terms;
  }

  // limit and offset must be non-negative integers; anything else is a parse error named after the
  // parameter.
  std::uint64_t count(std::string_view what, std::string_view text) const {
    auto v = parse_int(text);
    if (!v || *v < 0) parse_failure(what, text);
    return static_cast<std::uint64_t>(*v);
  }

  // Applies every parameter but `select` (and the write-only ones) to the tree.
  void apply_params(Node& root, const std::vector<std::pair<std::string, std::string>>& params) const {
    // A dotted key such as "items.order" walks embedded children by their output key, which is the
    // alias or relation name, before applying the last segment. Filters accumulate and are joined
    // by AND, while a repeated order, limit or offset replaces the earlier one.
    for (const auto& [key, value] : params) {
      // These parameters are read by the callers themselves, not applied to the tree.
      if (key == "select" || key == "on_conflict" || key == "columns") continue;
      std::vector<std::string_view> path;
      std::string_view k = key;
      std::size_t start = 0;
      while (true) {
        std::size_t dot = k.find('.', start);
        path.push_back(k.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      std::string_view last = path.back();
      path.pop_back();
      Node* node = &root;
      for (std::string_view step : path) {
        auto it = std::ranges::find_if(node->children, [&](const Node::Child& c) { return c.key == step; });
        if (it == node->children.end()) {
          fail(400, "PGRST108", fmt::format("'{}' is not an embedded resource in this request", step),
               nullptr, fmt::format("Verify that '{}' is included in the 'select' query parameter.", step));
        }
        node = &it->node;
      }
      if (last == "order") {
        node->order = order(*node->table, value);
      } else if (last == "limit") {
        node->limit = count("limit", value);
      } else if (last == "offset") {
        node->offset = count("offset", value);
      } else if (last == "or" || last == "and") {
        node->conditions.push_back(logic(*node->table, last == "or", value, false));
      } else if (last == "not.or" || last == "not.and") {
        node->conditions.push_back(logic(*node->table, last == "not.or", value, true));
      } else {
        const ColumnDef* column = node->table->column(last);
        if (!column) missing_column(*node->table, last);
        node->conditions.push_back(leaf(*column, value));
      }
    }
  }

 private:
  const Schema& schema_;
  std::int64_t now_;
};

// Three-valued logic, as SQL: a comparison with null is unknown.
enum class Truth { False, True, Unknown };

// Unknown stays unknown, so "not" never turns a null comparison into a match.
Truth negate(Truth t) {
  if (t == Truth::Unknown) return t;
  return t == Truth::True ? Truth::False : Truth::True;
}

// An Or starts false: any true child makes it true, and an unknown child raises false to unknown.
// And is the mirror image. So an empty Or is false and an empty And is true. For a leaf, a missing
// column reads as null. "is" is never unknown, while every other operator on null is unknown.
Truth evaluate(const Condition& c, const Json& row) {
  Truth result;
  if (c.kind != Condition::Kind::Leaf) {
    bool is_or = c.kind == Condition::Kind::Or;
    result = is_or ? Truth::False : Truth::True;
    for (const auto& child : c.children) {
      Truth t = evaluate(child, row);
      if (is_or) {
        if (t == Truth::True)
          result = Truth::True;
        else if (t == Truth::Unknown && result == Truth::False)
          result = Truth::Unknown;
      } else {
        if (t == Truth::False)
          result = Truth::False;
        else if (t == Truth::Unknown && result == Truth::True)
          result = Truth::Unknown;
      }
    }
  } else {
    const Json& value = row.contains(c.column->name) ? row[c.column->name] : Json(nullptr);
    if (c.op == "is") {
      if (c.is_value == "null" || c.is_value == "unknown")
        result = value.is_null() ? Truth::True : Truth::False;
      else
        result =
            value.is_boolean() && value.get<bool>() == (c.is_value == "true") ? Truth::True : Truth::False;
    } else if (value.is_null()) {
      result = Truth::Unknown;
    } else if (c.op == "like" || c.op == "ilike") {
      // The operand was read as text, and the stored value is text too: strings as they are,
      // anything else as JSON text.
      auto stored = stored_literal(ColumnType::Text, value);
      result =
          like(std::get<std::string>(*stored), std::get<std::string>(c.operands.front()), c.op == "ilike")
              ? Truth::True
              : Truth::False;
    } else {
      auto stored = stored_literal(c.column->type, value);
      // A value the column type cannot read counts as unknown, like null.
      if (!stored) {
        result = Truth::Unknown;
      } else if (c.op == "in") {
        result = std::ranges::any_of(c.operands,
                                     [&](const Literal& l) { return compare_literals(*stored, l) == 0; })
                     ? Truth::True
                     : Truth::False;
      } else {
        int cmp = compare_literals(*stored, c.operands.front());
        bool ok = (c.op == "eq" && cmp == 0) || (c.op == "neq" && cmp != 0) || (c.op == "gt" && cmp > 0) ||
                  (c.op == "gte" && cmp >= 0) || (c.op == "lt" && cmp < 0) || (c.op == "lte" && cmp <= 0);
        result = ok ? Truth::True : Truth::False;
      }
    }
  }
  return c.negate ? negate(result) : result;
}

// A row is kept only when every condition is true; an unknown excludes it, as in a SQL WHERE
// clause.
bool matches(const std::vector<Condition>& conditions, const Json& row) {
  return std::ranges::all_of(conditions, [&](const Condition& c) { return evaluate(c, row) == Truth::True; });
}

// The sort is stable, so rows equal on every term keep their stored order. Two missing values
// count as equal, and the next term decides.
void sort_rows(std::vector<const Json*>& rows, const std::vector<OrderTerm>& order) {
  if (order.empty()) return;
  std::ranges::stable_sort(rows, [&](const Json* a, const Json* b) {
    for (const auto& term : order) {
      auto va = stored_literal(term.column->type, (*a)[term.column->name]);
      auto vb = stored_literal(term.column->type, (*b)[term.column->name]);
      if (!va && !vb) continue;
      // When exactly one side is missing, `a` comes first only if it is the null and nulls go
      // first, or it is the present value and nulls go last.
      if (!va || !vb) return term.nulls_first ? !va : !vb;
      int cmp = compare_literals(*va, *vb);
      if (cmp != 0) return term.descending ? cmp > 0 : cmp < 0;
    }
    return false;
  });
}

// Builds a version-4 style UUID from two 64-bit random words: the version nibble is set to 4 and
// the top two bits of the second word to 10. The mutex guards the shared engine.
std::string new_uuid() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::uint64_t hi = engine(), lo = engine();
  hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  std::string hex = fmt::format("{:016x}{:016x}", hi, lo);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Database

namespace {

// Shared by reads and by the representations that writes return; db supplies the rows that
// embeddings search.
struct Reader {
  const Database& db;
  const Viewer& viewer;

  // bypass_row_security sees everything. A viewer with no tenant sees nothing, not even rows of
  // unscoped tables. Otherwise unscoped tables are fully visible, and scoped rows need their scope
  // column to equal the tenant as a string.
  bool visible(const TableDef& table, const Json& row) const {
    if (viewer.bypass_row_security) return true;
    if (!viewer.tenant_id) return false;
    if (table.scope_column.empty()) return true;
    const Json& scope = row[table.scope_column];
    return scope.is_string() && scope.get<std::string>() == *viewer.tenant_id;
  }

  // The rendered row, or none when an inner embedding left it out.
  std::optional<Json> render(const Node& node, const Json& row) const {
    // To-one takes the first visible matching row whose id equals the key. To-many collects
    // visible matches, sorts them, then applies offset and limit. An inner child that comes back
    // null or empty drops this row, reported as none.
    Json out = Json::object();
    std::vector<Json> children(node.children.size());
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      const auto& child = node.children[i];
      const TableDef& target = *child.node.table;
      if (child.to_one) {
        const Json& ref = row[child.fk->column];
        Json value = nullptr;
        if (ref.is_string()) {
          for (const Json& candidate : db.rows(target.name)) {
            if (candidate["id"] == ref && visible(target, candidate) &&
                matches(child.node.conditions, candidate)) {
              // Only the first row with that id is tried. If it fails its own inner embeddings,
              // the value stays null.
              if (auto rendered = render(child.node, candidate)) value = std::move(*rendered);
              break;
            }
          }
        }
        if (value.is_null() && child.inner) return std::nullopt;
        children[i] = std::move(value);
      } else {
        std::vector<const Json*> found;
        for (const Json& candidate : db.rows(target.name)) {
          if (candidate[child.fk->column] == row["id"] && visible(target, candidate) &&
              matches(child.node.conditions, candidate))
            found.push_back(&candidate);
        }
        sort_rows(found, child.node.order);
        Json list = Json::array();
        std::uint64_t skipped = 0;
        for (const Json* candidate : found) {
          auto rendered = render(child.node, *candidate);
          if (!rendered) continue;
          // Offset and limit count only rows that rendered, so rows dropped by deeper inner joins
          // do not use up the page.
          if (skipped++ < child.node.offset) continue;
          if (child.node.limit && list.size() >= *child.node.limit) break;
          list.push_back(std::move(*rendered));
        }
        if (list.empty() && child.inner) return std::nullopt;
        children[i] = std::move(list);
      }
    }
    for (const auto& output : node.outputs) {
      if (output.column) {
        // A missing column renders as null. If two outputs share a key, the later one wins.
        out[output.key] = row.contains(output.column->name) ? row[output.column->name] : Json(nullptr);
      } else {
        out[output.key] = children[output.child];
      }
    }
    return out;
  }
};

// The first "select" parameter is used; "*" when there is none.
std::string select_param(const std::vector<std::pair<std::string, std::string>>& params) {
  for (const auto& [k, v] : params) {
    if (k == "select") return v;
  }
  return "*";
}

// The value of the first parameter named `key`, if any.
std::optional<std::string> param(const std::vector<std::pair<std::string, std::string>>& params,
                                 std::string_view key) {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// An unknown table is a 404 answer, while rows() throws for one instead.
const TableDef& table_or_fail(const Schema& schema, std::string_view name) {
  const TableDef* table = schema.table(name);
  if (!table) {
    fail(404, "PGRST205", fmt::format("Could not find the table 'public.{}' in the schema cache", name));
  }
  return *table;
}

// Checks and converts a value being written. Null passes unless the column is not_null, which
// gives 23502. Uuids must be strings and are lowered. Numbers, booleans and integers accept their
// JSON type or a string that parses. Timestamps must be strings and are rewritten as canonical
// UTC, with "now" as the request's time. Jsonb is kept as it is.
Json normalize(const TableDef& table, const ColumnDef& column, const Json& value, std::int64_t now) {
  if (value.is_null()) {
    if (column.not_null) {
      fail(400, "23502",
           fmt::format("null value in column \"{}\" of relation \"{}\" violates not-null constraint",
                       column.name, table.name));
    }
    return nullptr;
  }
  std::string text = value.is_string() ? value.get<std::string>() : json::dump(value);
  switch (column.type) {
    case ColumnType::Uuid:
      if (!value.is_string() || !is_uuid(text)) bad_literal(column.type, text);
      return lower(text);
    case ColumnType::Text:
    case ColumnType::Date:
      return text;
    case ColumnType::Integer:
      if (auto v = json::as_i64(value)) return *v;
      // Text is parsed only when the value really is a JSON string; other JSON types fall through
      // to bad_literal.
      if (auto v = parse_int(text); v && value.is_string()) return *v;
      bad_literal(column.type, text);
    case ColumnType::Numeric:
      if (value.is_number()) return value;
      if (auto v = parse_double(text); v && value.is_string()) return *v;
      bad_literal(column.type, text);
    case ColumnType::Boolean:
      if (value.is_boolean()) return value;
      if (auto v = parse_bool(text); v && value.is_string()) return *v;
      bad_literal(column.type, text);
    case ColumnType::Timestamp:
      if (!value.is_string()) bad_literal(column.type, text);
      if (lower(text) == "now") return format_timestamp(now);
      if (auto v = parse_timestamp(text)) return format_timestamp(*v);
      bad_literal(column.type, text);
    case ColumnType::Jsonb:
      return value;
  }
  return value;
}

}  // namespace

// Creates an empty row vector for every schema table, so rows() finds each of them from the start.
Database::Database(Schema schema, NowFn now) : schema_(std::move(schema)), now_(std::move(now)) {
  for (const auto& t : schema_.tables) tables_[t.name];
}

// Throws std::invalid_argument, not RestError, so misuse of an unknown table fails the test
// instead of becoming an answer.
std::vector<Json>& Database::rows(std::string_view table) {
  auto it = tables_.find(table);
  if (it == tables_.end()) throw std::invalid_argument(fmt::format("no table {}", table));
  return it->second;
}

const std::vector<Json>& Database::rows(std::string_view table) const {
  auto it = tables_.find(table);
  if (it == tables_.end()) throw std::invalid_argument(fmt::format("no table {}", table));
  return it->second;
}

// The first row whose id equals `id`, or null.
Json* Database::find(std::string_view table, std::string_view id) {
  for (auto& row : rows(table)) {
    if (row["id"] == id) return &row;
  }
  return nullptr;
}

// Seeds a row directly, with no row security, foreign key or uniqueness checks. An unknown column
// or a bad value throws std::invalid_argument carrying the error message. Defaults apply in column
// order: a new uuid, now, or the column's default value.
Json Database::insert_row(std::string_view table_name, Json row) {
  const TableDef* table = schema_.table(table_name);
  if (!table) throw std::invalid_argument(fmt::format("no table {}", table_name));
  // Read once, so every "now" column in the row gets the same time.
  std::int64_t now = now_();
  Json full = Json::object();
  try {
    for (const auto& [key, value] : row.items()) {
      if (!table->column(key)) throw std::invalid_argument(fmt::format("no column {}.{}", table_name, key));
    }
    for (const auto& column : table->columns) {
      if (row.contains(column.name))
        full[column.name] = normalize(*table, column, row[column.name], now);
      else if (column.default_uuid)
        full[column.name] = new_uuid();
      else if (column.default_now)
        full[column.name] = format_timestamp(now);
      else
        full[column.name] = normalize(*table, column, column.default_value, now);
    }
  } catch (const RestError& e) {
    throw std::invalid_argument(e.message);
  }
  rows(table_name).push_back(full);
  return full;
}

// Filters the visible rows, sorts them, renders each with its embeddings, then pages the result.
// Rows dropped by inner embeddings are removed before the total is counted, so the total reflects
// what could actually be returned.
RestAnswer Database::get(std::string_view table_name, std::string_view query, const Viewer& viewer,
                         const ReadOptions& options) const {
  try {
    const TableDef& table = table_or_fail(schema_, table_name);
    auto params = parse_query(query);
    Planner planner(schema_, now_());
    Node root = planner.build_select(table, select_param(params));
    planner.apply_params(root, params);
    Reader reader{*this, viewer};
    std::vector<const Json*> candidates;
    for (const Json& row : rows(table.name)) {
      if (reader.visible(table, row) && matches(root.conditions, row)) candidates.push_back(&row);
    }
    sort_rows(candidates, root.order);
    std::vector<Json> rendered;
    for (const Json* row : candidates) {
      if (auto r = reader.render(root, *row)) rendered.push_back(std::move(*r));
    }
    std::uint64_t total = rendered.size();
    std::uint64_t first = root.offset;
    std::optional<std::uint64_t> limit = root.limit;
    if (options.range) {
      first = options.range->first;
      if (options.range->second) {
        std::uint64_t span = *options.range->second >= first ? *options.range->second - first + 1 : 0;
        limit = limit ? std::min(*limit, span) : span;
      }
    }
    Json out = Json::array();
    for (std::uint64_t i = first; i < total && (!limit || out.size() < *limit); ++i)
      out.push_back(rendered[i]);
    RestAnswer answer;
    answer.body = out;
    std::string total_text = options.count_exact ? std::to_string(total) : "*";
    answer.content_range = out.empty() ? fmt::format("*/{}", total_text)
                                       : fmt::format("{}-{}/{}", first, first + out.size() - 1, total_text);
    // 206 only when an exact count was asked and rows remain past this page: a total of 10 with
    // rows 2-4 returned gives 206.
    answer.status = options.count_exact && first + out.size() < total ? 206 : 200;
    return answer;
  } catch (const RestError& e) {
    return RestAnswer{e.status, e.to_json(), std::nullopt};
  }
}

namespace {

// 403 when the viewer has a tenant, 401 when the viewer has none.
[[noreturn]] void row_security(const TableDef& table, const Viewer& viewer) {
  fail(viewer.tenant_id ? 403 : 401, "42501",
       fmt::format("new row violates row-level security policy for table \"{}\"", table.name));
}

// Every non-null key column of the table must match an id in the referenced table. Row visibility
// plays no part here, so the target may belong to any tenant.
void check_foreign_keys(const Database& db, const TableDef& table, const Json& row) {
  for (const auto& fk : db.schema().foreign_keys) {
    if (fk.table != table.name || row[fk.column].is_null()) continue;
    const auto& targets = db.rows(fk.ref_table);
    bool present = std::ranges::any_of(targets, [&](const Json& t) { return t["id"] == row[fk.column]; });
    if (!present) {
      fail(409, "23503",
           fmt::format("insert or update on table \"{}\" violates foreign key constraint \"{}\"", table.name,
                       fk.name),
           fmt::format("Key ({})=({}) is not present in table \"{}\".", fk.column,
                       row[fk.column].get<std::string>(), fk.ref_table));
    }
  }
}

// A null in any key column never clashes, as with SQL unique constraints.
bool same_key(const Json& a, const Json& b, const std::vector<std::string>& key) {
  return std::ranges::all_of(key, [&](const std::string& c) { return !a[c].is_null() && a[c] == b[c]; });
}

}  // namespace

// Inserts one object or an array of them. It works on a staged copy of the table and commits only
// after every input passes, so any error leaves the table unchanged. With merge_duplicates, a
// clash on the conflict key updates the existing row instead.
RestAnswer Database::post(std::string_view table_name, std::string_view query, const Json& body,
                          const Viewer& viewer, const WriteOptions& options) {
  try {
    const TableDef& table = table_or_fail(schema_, table_name);
    auto params = parse_query(query);
    Planner planner(schema_, now_());
    Node shape = planner.build_select(table, select_param(params));
    // The conflict key defaults to the primary key; on_conflict replaces it with its
    // comma-separated columns, each of which must exist.
    std::vector<std::string> conflict_key = {"id"};
    if (auto on_conflict = param(params, "on_conflict")) {
      conflict_key.clear();
      for (auto part : split_top_level(*on_conflict)) {
        if (!table.column(part)) missing_column(table, part);
        conflict_key.emplace_back(part);
      }
    }
    if (!body.is_object() && !body.is_array()) fail(400, "PGRST102", "Empty or invalid json");
    std::vector<Json> inputs = body.is_array() ? body.get<std::vector<Json>>() : std::vector<Json>{body};
    std::int64_t now = now_();
    std::vector<Json> staged = rows(table.name);
    std::vector<std::size_t> touched;
    for (const Json& input : inputs) {
      if (!input.is_object()) fail(400, "PGRST102", "All object keys must match");
      for (const auto& [key, value] : input.items()) {
        if (!table.column(key)) {
          fail(400, "PGRST204",
               fmt::format("Could not find the '{}' column of '{}' in the schema cache", key, table.name));
        }
      }
      Json full = Json::object();
      for (const auto& column : table.columns) {
        if (input.contains(column.name))
          full[column.name] = normalize(table, column, input[column.name], now);
        else if (column.default_uuid)
          full[column.name] = new_uuid();
        else if (column.default_now)
          full[column.name] = format_timestamp(now);
        else
          full[column.name] = normalize(table, column, column.default_value, now);
      }
      // Without bypass, a row can be inserted only into a table scoped by tenant_id and only for
      // the viewer's own tenant. Unscoped tables or tables scoped by another column need bypass.
      if (!viewer.bypass_row_security && (!viewer.tenant_id || table.scope_column != "tenant_id" ||
                                          full["tenant_id"] != *viewer.tenant_id)) {
        row_security(table, viewer);
      }
      check_foreign_keys(*this, table, full);
      // Each unique key and the id are checked against the staged rows, including rows added
      // earlier in the same body, so two inputs with the same key clash.
      std::vector<std::vector<std::string>> keys = table.unique_keys;
      keys.push_back({"id"});
      std::optional<std::size_t> clash;
      for (const auto& key : keys) {
        for (std::size_t i = 0; i < staged.size(); ++i) {
          if (same_key(staged[i], full, key)) {
            // Only a clash on exactly the conflict key becomes an upsert; a clash on any other key
            // still fails with 409.
            if (options.merge_duplicates && key == conflict_key) {
              clash = i;
            } else {
              std::string name =
                  key.size() == 1 && key[0] == "id" ? table.name + "_pkey" : table.name + "_key";
              fail(409, "23505", fmt::format("duplicate key value violates unique constraint \"{}\"", name));
            }
          }
        }
      }
      if (clash) {
        // Two inputs landing on the same existing row fail with 500, code 21000, as a real upsert
        // would.
        if (std::ranges::find(touched, *clash) != touched.end()) {
          fail(500, "21000", "ON CONFLICT DO UPDATE command cannot affect row a second time", nullptr,
               "Ensure that no rows proposed for insertion within the same command have duplicate "
               "constrained values.");
        }
        // Only the columns given in the input are copied, in normalized form, so defaults computed
        // for `full` do not overwrite existing values.
        for (const auto& [key, value] : input.items()) staged[*clash][key] = full[key];
        touched.push_back(*clash);
      } else {
        staged.push_back(std::move(full));
        touched.push_back(staged.size() - 1);
      }
    }
    rows(table.name) = staged;
    RestAnswer answer{201, std::nullopt, std::nullopt};
    if (options.return_representation) {
      Reader reader{*this, viewer};
      Json out = Json::array();
      for (std::size_t i : touched) {
        // The representation follows input order, and includes updated as well as new rows.
        if (auto r = reader.render(shape, rows(table.name)[i])) out.push_back(std::move(*r));
      }
      answer.body = out;
    }
    return answer;
  } catch (const RestError& e) {
    return RestAnswer{e.status, e.to_json(), std::nullopt};
  }
}

// Applies one set of changes to every visible row the filters match. Every changed row is checked
// for visibility and foreign keys before any row is written, so one failure leaves all rows
// unchanged.
RestAnswer Database::patch(std::string_view table_name, std::string_view query, const Json& body,
                           const Viewer& viewer, const WriteOptions& options) {
  try {
    const TableDef& table = table_or_fail(schema_, table_name);
    auto params = parse_query(query);
    Planner planner(schema_, now_());
    Node root = planner.build_select(table, select_param(params));
    planner.apply_params(root, params);
    if (!body.is_object()) fail(400, "PGRST102", "Empty or invalid json");
    std::int64_t now = now_();
    Json changes = Json::object();
    for (const auto& [key, value] : body.items()) {
      const ColumnDef* column = table.column(key);
      if (!column) {
        fail(400, "PGRST204",
             fmt::format("Could not find the '{}' column of '{}' in the schema cache", key, table.name));
      }
      changes[key] = normalize(table, *column, value, now);
    }
    // Only filters on the root table count; a filter on an embedded resource alone does not allow
    // a table-wide update.
    if (root.conditions.empty()) fail(400, "21000", "UPDATE requires a WHERE clause");
    Reader reader{*this, viewer};
    std::vector<std::size_t> hit;
    auto& data = rows(table.name);
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (reader.visible(table, data[i]) && matches(root.conditions, data[i])) hit.push_back(i);
    }
    std::vector<Json> updated;
    for (std::size_t i : hit) {
      Json row = data[i];
      for (const auto& [key, value] : changes.items()) row[key] = value;
      // A change that moves a row out of the viewer's tenant fails with a row-security error.
      if (!viewer.bypass_row_security && !reader.visible(table, row)) row_security(table, viewer);
      check_foreign_keys(*this, table, row);
      updated.push_back(std::move(row));
    }
    for (std::size_t n = 0; n < hit.size(); ++n) data[hit[n]] = updated[n];
    if (!options.return_representation) return RestAnswer{204, std::nullopt, std::nullopt};
    Json out = Json::array();
    for (std::size_t i : hit) {
      if (auto r = reader.render(root, data[i])) out.push_back(std::move(*r));
    }
    return RestAnswer{200, out, std::nullopt};
  } catch (const RestError& e) {
    return RestAnswer{e.status, e.to_json(), std::nullopt};
  }
}

// Deletes the visible matching rows, then follows every foreign key that points at a deleted row.
// A snapshot of all tables is restored if anything throws, so a restrict failure deep in a cascade
// undoes the deletions made before it.
RestAnswer Database::remove(std::string_view table_name, std::string_view query, const Viewer& viewer,
                            const WriteOptions& options) {
  try {
    const TableDef& table = table_or_fail(schema_, table_name);
    auto params = parse_query(query);
    Planner planner(schema_, now_());
    Node root = planner.build_select(table, select_param(params));
    planner.apply_params(root, params);
    if (root.conditions.empty()) fail(400, "21000", "DELETE requires a WHERE clause");
    Reader reader{*this, viewer};
    auto snapshot = tables_;
    std::vector<Json> removed;
    // Deletes rows of `t` matching `pred`, then applies each referencing key's rule.
    std::function<void(const std::string&, const std::function<bool(const Json&)>&)> drop =
        [&](const std::string& t, const std::function<bool(const Json&)>& pred) {
          auto& data = rows(t);
          std::vector<Json> gone;
          std::erase_if(data, [&](const Json& row) {
            if (!pred(row)) return false;
            gone.push_back(row);
            return true;
          });
          // Only rows of the requested table are reported, including any a cascade reached again
          // through a cycle.
          if (t == table.name) removed.insert(removed.end(), gone.begin(), gone.end());
          for (const Json& row : gone) {
            for (const auto& fk : schema_.foreign_keys) {
              if (fk.ref_table != t) continue;
              auto refers = [&](const Json& r) { return r[fk.column] == row["id"]; };
              // Cascade deletes the referencing rows recursively, and SetNull clears their key.
              // Otherwise any remaining referencing row fails the whole delete with 409.
              if (fk.on_delete == OnDelete::Cascade) {
                drop(fk.table, refers);
              } else if (fk.on_delete == OnDelete::SetNull) {
                for (auto& r : rows(fk.table)) {
                  if (refers(r)) r[fk.column] = nullptr;
                }
              } else if (std::ranges::any_of(rows(fk.table), refers)) {
                fail(409, "23503",
                     fmt::format(
                         "update or delete on table \"{}\" violates foreign key constraint \"{}\" on table "
                         "\"{}\"",
                         t, fk.name, fk.table));
              }
            }
          }
        };
    try {
      // Visibility and filters apply only to the requested table; rows reached by a cascade are
      // deleted whatever their tenant.
      drop(table.name,
           [&](const Json& row) { return reader.visible(table, row) && matches(root.conditions, row); });
    } catch (...) {
      tables_ = std::move(snapshot);
      throw;
    }
    if (!options.return_representation) return RestAnswer{204, std::nullopt, std::nullopt};
    Json out = Json::array();
    // Removed rows are rendered after the deletion, so their to-many embeddings no longer list
    // children that the cascade removed.
    for (const Json& row : removed) {
      if (auto r = reader.render(root, row)) out.push_back(std::move(*r));
    }
    return RestAnswer{200, out, std::nullopt};
  } catch (const RestError& e) {
    return RestAnswer{e.status, e.to_json(), std::nullopt};
  }
}

}  // namespace mesalo::fake
