#include "painel/secret_redaction.hpp"

#include <array>
#include <optional>

namespace mesalo::painel {

namespace {

constexpr std::string_view kRedacted = "[removido]";
constexpr std::string_view kEscapedQuote = "\\\"";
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
bool is_escaped_quote(std::string_view text, std::size_t at) {
  return text.substr(at).starts_with(kEscapedQuote);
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

// A key's value: where it starts (after the separator and blanks), whether "=" separated it,
// and whether the name was closed by an escaped quote (JSON logged inside a JSON string).
struct ValueStart {
  std::size_t at;
  bool after_equals;
  bool escaped_quotes;
};

// After a key word and the rest of its name: an optional closing quote (plain or escaped),
// blanks, ":" or "=", blanks.
std::optional<ValueStart> value_after_name(std::string_view text, std::size_t name_end) {
  std::size_t at = name_end;
  bool escaped_quotes = false;
  if (at < text.size() && is_quote(text[at])) {
    ++at;
  } else if (is_escaped_quote(text, at)) {
    at += kEscapedQuote.size();
    escaped_quotes = true;
  }
  at = skip_blanks(text, at);
  if (at == text.size() || (text[at] != ':' && text[at] != '=')) return std::nullopt;
  bool after_equals = text[at] == '=';
  return ValueStart{skip_blanks(text, at + 1), after_equals, escaped_quotes};
}

// Which rules apply: all of them in free text, the key rule alone inside a URL's path.
enum class Rules { all, keys_only };

class Redactor {
 public:
  Redactor(std::string_view text, Rules rules) : text_(text), rules_(rules) { out_.reserve(text.size()); }

  std::string run() {
    std::size_t at = 0;
    while (at < text_.size()) {
      std::size_t next = try_key(at);
      if (rules_ == Rules::all) {
        if (next == at) next = try_bearer(at);
        if (next == at) next = try_url(at);
      }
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

  struct Key {
    std::string_view word;
    ValueStart value;
  };

  std::optional<Key> key_at(std::size_t at) {
    for (auto word : kSecretKeys) {
      if (!starts_with_word(text_, at, word)) continue;
      std::optional<ValueStart> value = value_after(at + word.size());
      if (!value) return std::nullopt;
      return Key{word, *value};
    }
    return std::nullopt;
  }

  std::size_t try_key(std::size_t at) {
    std::optional<Key> key = key_at(at);
    if (!key) return at;
    out_.append(text_.substr(at, key->value.at - at));
    if (key->word == "authorization") return redact_authorization(key->value);
    return redact_value(key->value);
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
  std::size_t redact_authorization(ValueStart value) {
    const std::size_t at = value.at;
    std::size_t quote_size = 0;
    if (at < text_.size() && is_quote(text_[at]))
      quote_size = 1;
    else if (value.escaped_quotes && is_escaped_quote(text_, at))
      quote_size = kEscapedQuote.size();
    const std::size_t word_at = at + quote_size;
    for (auto scheme : kAuthSchemes) {
      std::size_t end = word_at + scheme.size();
      if (!starts_with_word(text_, word_at, scheme) || end == text_.size() || !is_blank(text_[end])) continue;
      end = skip_blanks(text_, end);
      out_.append(text_.substr(at, end - at));
      if (quote_size == 1) return redact_quoted_rest(end, text_[at]);
      if (quote_size > 1) return redact_escaped_quoted_rest(end);
      return redact_value({end, value.after_equals, false});
    }
    return redact_value(value);
  }

  std::size_t redact_value(ValueStart value) {
    const std::size_t at = value.at;
    if (at == text_.size() || is_line_end(text_[at])) return at;
    if (value.escaped_quotes && is_escaped_quote(text_, at)) {
      out_ += kEscapedQuote;
      return redact_escaped_quoted_rest(at + kEscapedQuote.size());
    }
    if (is_quote(text_[at])) {
      out_ += text_[at];
      return redact_quoted_rest(at + 1, text_[at]);
    }
    std::size_t end = at;
    while (end < text_.size() && !is_line_end(text_[end]) && !(value.after_equals && text_[end] == '&'))
      ++end;
    if (end > at) out_ += kRedacted;
    return end;
  }

  // Inside a quoted value: up to the closing quote (a backslash escapes the next character),
  // which is kept; an unclosed value runs to the line end.
  std::size_t redact_quoted_rest(std::size_t at, char quote) {
    std::size_t end = at;
    while (end < text_.size() && text_[end] != quote && !is_line_end(text_[end])) end += escape_size(end);
    if (end > at) out_ += kRedacted;
    if (end < text_.size() && text_[end] == quote) {
      out_ += quote;
      ++end;
    }
    return end;
  }

  // Inside a value quoted by \" (JSON logged inside a JSON string): up to the next \", which is
  // kept. The inner text's own escapes come escaped once more: \\ is its backslash and takes
  // the escape after it along, so an escaped quote of the inner text (\\\") is not the end.
  std::size_t redact_escaped_quoted_rest(std::size_t at) {
    std::size_t end = at;
    while (end < text_.size() && !is_line_end(text_[end]) && !is_escaped_quote(text_, end)) {
      const bool inner_backslash = text_.substr(end).starts_with("\\\\");
      end += escape_size(end);
      if (inner_backslash && end < text_.size() && !is_line_end(text_[end])) end += escape_size(end);
    }
    if (end > at) out_ += kRedacted;
    if (is_escaped_quote(text_, end)) {
      out_ += kEscapedQuote;
      end += kEscapedQuote.size();
    }
    return end;
  }

  // A character, or a backslash and the character it escapes, on one line.
  std::size_t escape_size(std::size_t at) const {
    return text_[at] == '\\' && at + 1 < text_.size() && !is_line_end(text_[at + 1]) ? 2 : 1;
  }

  // Where the word after "Bearer" and blanks starts, when one does at `at`.
  std::optional<std::size_t> bearer_token(std::size_t at) const {
    if (!starts_with_word(text_, at, "bearer")) return std::nullopt;
    std::size_t token = skip_blanks(text_, at + 6);
    if (token == at + 6 || token == text_.size() || ends_url(text_[token])) return std::nullopt;
    return token;
  }

  // The word after "Bearer" goes, unless it is a key word with its value or "Bearer" again
  // with a word of its own: scanning goes on from that word, so its own rule takes it.
  std::size_t try_bearer(std::size_t at) {
    std::optional<std::size_t> token = bearer_token(at);
    if (!token) return at;
    out_.append(text_.substr(at, *token - at));
    std::optional<Key> key = key_at(*token);
    const std::size_t key_end = key ? *token + key->word.size() : 0;
    if ((key && (key_end == text_.size() || !is_name_char(text_[key_end]))) || bearer_token(*token))
      return *token;
    std::size_t end = *token;
    while (end < text_.size() && !ends_url(text_[end])) ++end;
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
    std::string_view rest = url.substr(authority.size());
    out_ += "://";
    if (auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos) {
      out_ += kRedacted;
      authority.remove_prefix(at_sign);
    }
    out_.append(authority);
    // The path, its ";" parameters and the fragment take the key rule as free text does, each
    // value ending by the query at the latest.
    std::size_t query = rest.find('?');
    out_ += Redactor(rest.substr(0, query), Rules::keys_only).run();
    if (query != std::string_view::npos) {
      out_ += '?';
      if (query + 1 < rest.size()) out_ += kRedacted;
    }
    return end;
  }

  std::string_view text_;
  Rules rules_;
  std::string out_;
  std::size_t name_start_ = 0;
  std::size_t name_end_ = 0;
  std::optional<ValueStart> name_value_;
};

}  // namespace

std::string redact_secrets(std::string_view text) {
  return Redactor(text, Rules::all).run();
}

}  // namespace mesalo::painel
