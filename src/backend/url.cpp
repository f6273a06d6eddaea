/*
 * Builds backend addresses as text. The static makers write the path, and each filter method
 * appends "name=value" through add, which chooses "?" or "&" from has_query_. Values from outside
 * go through percent_encode, while column names, operators, select lists, order and param text are
 * written as given. Each method returns *this so calls chain, and str or the conversion reads the
 * finished text.
 */
#include "backend/url.hpp"

#include <fmt/format.h>

namespace mesalo::backend {

std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The size is only a lower bound, because each encoded byte takes three characters.
  out.reserve(value.size());
  for (char c : value) {
    // The unsigned cast keeps bytes from 0x80 up positive, so the table index holds: "é" in UTF-8
    // (0xC3 0xA9) becomes "%C3%A9".
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                      byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble, then low nibble: a space (0x20) gives 2 then 0, so "%20".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

Url Url::rest(std::string_view base, std::string_view table) {
  return Url(fmt::format("{}/rest/v1/{}", base, table));
}

Url Url::rpc(std::string_view base, std::string_view procedure) {
  return Url(fmt::format("{}/rest/v1/rpc/{}", base, procedure));
}

Url Url::password_sign_in(std::string_view base) {
  Url url(fmt::format("{}/auth/v1/token", base));
  // add returns a reference to the local, so it is moved out rather than copied.
  return std::move(url.add("grant_type", "password"));
}

Url Url::storage_object(std::string_view base, std::string_view bucket, std::string_view path) {
  std::string encoded;
  std::size_t start = 0;
  // Encodes each piece between slashes and keeps the slashes: "a b/c" gives "a%20b/c", and "a/"
  // gives "a/" followed by an empty segment. On the last piece slash is npos, and substr clamps
  // the wrapped length to the rest of the text.
  while (true) {
    std::size_t slash = path.find('/', start);
    encoded += percent_encode(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    encoded += '/';
    start = slash + 1;
  }
  return Url(fmt::format("{}/storage/v1/object/{}/{}", base, percent_encode(bucket), encoded));
}

Url Url::storage_object_in(std::string_view base, std::string_view bucket,
                           std::initializer_list<std::string_view> segments) {
  std::string text = fmt::format("{}/storage/v1/object/{}", base, percent_encode(bucket));
  for (auto segment : segments) {
    text += '/';
    text += percent_encode(segment);
  }
  return Url(std::move(text));
}

Url& Url::add(std::string_view name, std::string_view value_text) {
  // For example, rest(base,"computers").select("id").eq("token","x y") gives
  // ".../computers?select=id&token=eq.x%20y".
  text_ += has_query_ ? '&' : '?';
  has_query_ = true;
  text_ += name;
  text_ += '=';
  text_ += value_text;
  return *this;
}

Url& Url::select(std::string_view columns) {
  return add("select", columns);
}

Url& Url::eq(std::string_view column, std::string_view value) {
  // Only the value is encoded; the column name goes in as given.
  return add(column, "eq." + percent_encode(value));
}

Url& Url::neq(std::string_view column, std::string_view value) {
  return add(column, "neq." + percent_encode(value));
}

Url& Url::lt(std::string_view column, std::string_view value) {
  return add(column, "lt." + percent_encode(value));
}

// An empty span gives "in.()".
Url& Url::in(std::string_view column, std::span<const std::string> values) {
  std::string list = "in.(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) list += ',';
    list += percent_encode(values[i]);
  }
  list += ')';
  return add(column, list);
}

Url& Url::in_quoted(std::string_view column, std::span<const std::string> values) {
  std::string list = "in.(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) list += ',';
    std::string quoted = "\"";
    for (char c : values[i]) {
      // a"b becomes "a\"b" and then %22a%5C%22b%22. A comma inside a value is encoded as %2C,
      // while the list's own commas and parentheses stay literal.
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    list += percent_encode(quoted);
  }
  list += ')';
  return add(column, list);
}

Url& Url::is_null(std::string_view column) {
  return add(column, "is.null");
}

Url& Url::order(std::string_view ordering) {
  return add("order", ordering);
}

Url& Url::limit(std::uint64_t count) {
  // The count is written as a decimal number.
  return add("limit", std::to_string(count));
}

Url& Url::param(std::string_view name, std::string_view literal) {
  return add(name, literal);
}

}  // namespace mesalo::backend
