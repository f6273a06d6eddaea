#pragma once
// Backend addresses. Every value that comes from outside the program's own text (ids and
// tokens from the window, the backend or pairing.json, time stamps read back) is
// percent-encoded here, so no value can add a filter or a parameter of its own. The query
// syntax of the REST interface itself (select lists, operators, order) is written as given.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace mesalo::backend {

// RFC 3986 unreserved characters (letters, digits, "-", ".", "_", "~") stay; every other byte
// becomes %XX. A UUID is unchanged.
std::string percent_encode(std::string_view value);

class Url {
 public:
  // "{base}/rest/v1/{table}"
  static Url rest(std::string_view base, std::string_view table);
  // "{base}/rest/v1/rpc/{procedure}"
  static Url rpc(std::string_view base, std::string_view procedure);
  // "{base}/auth/v1/token?grant_type=password"
  static Url password_sign_in(std::string_view base);
  // "{base}/storage/v1/object/{bucket}/{path}", each segment of path encoded, "/" kept.
  static Url storage_object(std::string_view base, std::string_view bucket, std::string_view path);
  // "{base}/storage/v1/object/{bucket}/{s1}/{s2}…", each segment encoded whole: a "/" inside a
  // segment is %2F, so no value can add a folder.
  static Url storage_object_in(std::string_view base, std::string_view bucket,
                               std::initializer_list<std::string_view> segments);

  // "select={columns}", the column list as written.
  Url& select(std::string_view columns);
  // "{column}={op}.{value}" with the value encoded: eq, neq, lt.
  Url& eq(std::string_view column, std::string_view value);
  Url& neq(std::string_view column, std::string_view value);
  Url& lt(std::string_view column, std::string_view value);
  // "{column}=in.({v1},{v2})" with each value encoded.
  Url& in(std::string_view column, std::span<const std::string> values);
  // "{column}=in.(\"{v1}\",\"{v2}\")": each value double-quoted (a quote or backslash inside
  // escaped with a backslash), then encoded, so a comma or parenthesis stays inside its value.
  Url& in_quoted(std::string_view column, std::span<const std::string> values);
  // "{column}=is.null"
  Url& is_null(std::string_view column);
  // "order={ordering}" (or "{table}.order={ordering}" through param), as written.
  Url& order(std::string_view ordering);
  Url& limit(std::uint64_t count);
  // A parameter of the program's own fixed text, written as given ("or=(...)", "on_conflict=...").
  Url& param(std::string_view name, std::string_view literal);

  const std::string& str() const { return text_; }
  operator const std::string&() const { return text_; }

 private:
  explicit Url(std::string text) : text_(std::move(text)) {}
  Url& add(std::string_view name, std::string_view value_text);
  std::string text_;
  bool has_query_ = false;
};

}  // namespace mesalo::backend
