#include "painel/secret_redaction.hpp"

#include <array>
#include <optional>

namespace mesalo::painel {

namespace {

constexpr std::string_view kRedacted = "[removido]";
constexpr std::array<std::string_view, 9> kSecretKeys = {
    "token", "password", "passwd", "senha", "apikey", "api_key", "api-key", "secret", "authorization"};
constexpr std::array<std::string_view, 2> kAuthSchemes = {"bearer", "basic"};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_word(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}
bool is_quote(char c) {
  return c == '"' || c == '\'';
}
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
// Where a URL ends: white space, a quote or an angle bracket.
bool ends_url(char c) {
  return is_blank(c) || is_line_end(c) || is_quote(c) || c == '<' || c == '>' || c == '\f' || c == '\v';
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// A key's value: where it starts (after the separator and blanks) and whether "=" separated it.
struct ValueStart {
  std::size_t at;
  bool after_equals;
};

// After a key word and the rest of its name: an optional closing quote, blanks, ":" or "=", blanks.
std::optional<ValueStart> value_after_name(std::string_view text, std::size_t name_end) {
  std::size_t at = name_end;
  if (at < text.size() && is_quote(text[at])) ++at;
  at = skip_blanks(text, at);
  if (at == text.size() || (text[at] != ':' && text[at] != '=')) return std::nullopt;
  bool after_equals = text[at] == '=';
  return ValueStart{skip_blanks(text, at + 1), after_equals};
}

class Redactor {
 public:
  explicit Redactor(std::string_view text) : text_(text) { out_.reserve(text.size()); }

  std::string run() {
    std::size_t at = 0;
    while (at < text_.size()) {
      std::size_t next = try_key(at);
      if (next == at) next = try_bearer(at);
      if (next == at) next = try_url(at);
      if (next == at)
        out_ += text_[at++];
      else
        at = next;
    }
    return std::move(out_);
  }

 private:
  // Each try_ answers where scanning goes on: `at` itself when nothing starts there, otherwise
  // past what it wrote to the output.

  std::size_t try_key(std::size_t at) {
    std::string_view word;
    for (auto key : kSecretKeys) {
      if (starts_with_word(text_, at, key)) {
        word = key;
        break;
      }
    }
    if (word.empty()) return at;
    std::optional<ValueStart> value = value_after(at + word.size());
    if (!value) return at;
    out_.append(text_.substr(at, value->at - at));
    if (word == "authorization") return redact_authorization(value->at, value->after_equals);
    return redact_value(value->at, value->after_equals);
  }

  // The name that follows a key word runs to the same end from every position inside it, so
  // the look-ahead of one name is done once however many key words it holds.
  std::optional<ValueStart> value_after(std::size_t word_end) {
    if (word_end < name_end_ && word_end >= name_start_) return name_value_;
    std::size_t end = word_end;
    while (end < text_.size() && is_name_char(text_[end])) ++end;
    name_start_ = word_end;
    name_end_ = end;
    name_value_ = value_after_name(text_, end);
    if (end == word_end) name_end_ = end + 1;  // an empty name is still cached for its position
    return name_value_;
  }

  // An authorization value keeps its scheme ("Bearer ", "Basic "), quoted or not.
  std::size_t redact_authorization(std::size_t at, bool after_equals) {
    const bool quoted = at < text_.size() && is_quote(text_[at]);
    const std::size_t word_at = quoted ? at + 1 : at;
    for (auto scheme : kAuthSchemes) {
      std::size_t end = word_at + scheme.size();
      if (!starts_with_word(text_, word_at, scheme) || end == text_.size() || !is_blank(text_[end])) continue;
      end = skip_blanks(text_, end);
      out_.append(text_.substr(at, end - at));
      return quoted ? redact_quoted_rest(end, text_[at]) : redact_value(end, after_equals);
    }
    return redact_value(at, after_equals);
  }

  std::size_t redact_value(std::size_t at, bool after_equals) {
    if (at == text_.size() || is_line_end(text_[at])) return at;
    if (is_quote(text_[at])) {
      out_ += text_[at];
      return redact_quoted_rest(at + 1, text_[at]);
    }
    std::size_t end = at;
    while (end < text_.size() && !is_line_end(text_[end]) && !(after_equals && text_[end] == '&')) ++end;
    if (end > at) out_ += kRedacted;
    return end;
  }

  // Inside a quoted value: up to the closing quote (a backslash escapes the next character),
  // which is kept; an unclosed value runs to the line end.
  std::size_t redact_quoted_rest(std::size_t at, char quote) {
    std::size_t end = at;
    while (end < text_.size() && text_[end] != quote && !is_line_end(text_[end])) {
      if (text_[end] == '\\' && end + 1 < text_.size() && !is_line_end(text_[end + 1])) ++end;
      ++end;
    }
    if (end > at) out_ += kRedacted;
    if (end < text_.size() && text_[end] == quote) {
      out_ += quote;
      ++end;
    }
    return end;
  }

  std::size_t try_bearer(std::size_t at) {
    if (!starts_with_word(text_, at, "bearer")) return at;
    std::size_t token = skip_blanks(text_, at + 6);
    if (token == at + 6 || token == text_.size() || ends_url(text_[token])) return at;
    std::size_t end = token;
    while (end < text_.size() && !ends_url(text_[end])) ++end;
    out_.append(text_.substr(at, token - at));
    out_ += kRedacted;
    return end;
  }

  std::size_t try_url(std::size_t at) {
    if (text_.compare(at, 3, "://") != 0) return at;
    std::size_t start = at + 3;
    std::size_t end = start;
    while (end < text_.size() && !ends_url(text_[end])) ++end;
    std::string_view url = text_.substr(start, end - start);
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    out_ += "://";
    if (auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos) {
      out_ += kRedacted;
      url.remove_prefix(at_sign);
    }
    std::size_t query = url.find('?');
    out_.append(url.substr(0, query));
    if (query != std::string_view::npos) {
      out_ += '?';
      if (query + 1 < url.size()) out_ += kRedacted;
    }
    return end;
  }

  std::string_view text_;
  std::string out_;
  std::size_t name_start_ = 0;
  std::size_t name_end_ = 0;
  std::optional<ValueStart> name_value_;
};

}  // namespace

std::string redact_secrets(std::string_view text) {
  return Redactor(text).run();
}

}  // namespace mesalo::painel
