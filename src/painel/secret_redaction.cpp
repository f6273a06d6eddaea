#include "painel/secret_redaction.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mesalo::painel {

namespace {

constexpr std::string_view kRedacted = "[removido]";
constexpr std::string_view kEscapedQuote = "\\\"";
constexpr std::string_view kUrlMark = "://";
constexpr std::array<std::string_view, 9> kSecretKeys = {
    "token", "password", "passwd", "senha", "apikey", "api_key", "api-key", "secret", "authorization"};
// Which key words (a bit each) have a letter in their first, or second, place.
using KeyWordSet = std::uint16_t;
static_assert(kSecretKeys.size() <= 16);
constexpr std::array<KeyWordSet, 256> key_words_with_letter(std::size_t place) {
  std::array<KeyWordSet, 256> words{};
  for (std::size_t i = 0; i < kSecretKeys.size(); ++i)
    words[static_cast<unsigned char>(kSecretKeys[i][place])] |= static_cast<KeyWordSet>(1u << i);
  return words;
}
constexpr std::array<KeyWordSet, 256> kKeyWordsByFirst = key_words_with_letter(0);
constexpr std::array<KeyWordSet, 256> kKeyWordsBySecond = key_words_with_letter(1);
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
bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#';
}

// The tests a NextWhere looks for, each at one position of the text.
bool ends_url_at(std::string_view text, std::size_t at) {
  return ends_url(text[at]);
}
// The word after "Bearer" ends where a URL does, and at a quote escaped for JSON logged inside
// a string, whose backslash is no part of the token.
bool ends_word_at(std::string_view text, std::size_t at) {
  return ends_url(text[at]) || is_escaped_quote(text, at);
}
bool ends_line_at(std::string_view text, std::size_t at) {
  return is_line_end(text[at]);
}
bool is_ampersand_at(std::string_view text, std::size_t at) {
  return text[at] == '&';
}
bool is_query_mark_at(std::string_view text, std::size_t at) {
  return text[at] == '?';
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// The first position from a given one on where a test holds (the text's end when none does),
// remembered: asked from positions that never go back, it looks at each character once however
// many rules ask.
class NextWhere {
 public:
  using Test = bool (*)(std::string_view, std::size_t);
  NextWhere(std::string_view text, Test test) : text_(text), test_(test) {}

  std::size_t from(std::size_t at) {
    if (at < from_ || at > found_) {
      from_ = at;
      found_ = at;
      while (found_ < text_.size() && !test_(text_, found_)) ++found_;
    }
    return found_;
  }

 private:
  std::string_view text_;
  Test test_;
  // The test fails everywhere in [from_, found_); from_ > found_ while nothing was asked.
  std::size_t from_ = 1;
  std::size_t found_ = 0;
};

// A stretch of text that a rule takes out. An empty one still leaves the mark, as an empty user
// before a URL's "@" always has.
struct Span {
  std::size_t begin;
  std::size_t end;
};
using Spans = std::vector<Span>;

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

// A URL from the end of its "://" to white space, a quote or an angle bracket.
struct Url {
  std::size_t start;
  std::size_t authority_end;  // at the first "/", "?" or "#", or the URL's end
  std::size_t query;          // at the first "?", or the URL's end
  std::size_t end;
};

// Each rule finds its own secrets over the whole text, so that what one takes never hides the
// start of another's (a key name or a second "Bearer" inside a bearer's word, a "://" inside a
// key's value, a key inside a URL's host); the stretches are then merged in order. Every rule
// is one left-to-right pass whose look-ahead each character pays for once.
class Redactor {
 public:
  explicit Redactor(std::string_view text)
      : text_(text),
        url_end_(text, ends_url_at),
        word_end_(text, ends_word_at),
        line_end_(text, ends_line_at),
        ampersand_(text, is_ampersand_at),
        query_mark_(text, is_query_mark_at) {}

  std::string run() {
    std::vector<Url> urls;
    const Spans url_parts = url_spans(urls);
    Spans tokens;
    const Spans bearer_words = bearer_spans(urls, tokens);
    const Spans key_values = key_spans(urls, tokens);
    return merged({&url_parts, &bearer_words, &key_values});
  }

 private:
  // Every "://" starts a URL, one in another's path included: its user and password before "@"
  // and everything after "?" go. A URL inside another's query goes with that query. `found`
  // gets the URLs in order.
  Spans url_spans(std::vector<Url>& found) {
    Spans spans;
    std::optional<Url> outer;   // the URL the next ones may stand in
    std::optional<Span> query;  // the outer URL's, after the users of the URLs inside it
    for (std::size_t mark = text_.find(kUrlMark); mark != std::string_view::npos;
         mark = text_.find(kUrlMark, mark + 1)) {
      const std::size_t start = mark + kUrlMark.size();
      const bool inside = outer && start < outer->end;
      if (inside && start > outer->query) continue;
      if (!inside && query) {
        spans.push_back(*query);
        query.reset();
      }
      Url url{start, start, 0, url_end_.from(start)};
      std::optional<std::size_t> at_sign;
      for (; url.authority_end < url.end && !ends_authority(text_[url.authority_end]); ++url.authority_end) {
        if (text_[url.authority_end] == '@') at_sign = url.authority_end;
      }
      url.query = std::min(query_mark_.from(start), url.end);
      if (at_sign) spans.push_back({start, *at_sign});
      found.push_back(url);
      if (inside) continue;
      outer = url;
      if (url.query + 1 < url.end) query = Span{url.query + 1, url.end};
    }
    if (query) spans.push_back(*query);
    return spans;
  }

  // Where the word after "Bearer" and blanks starts, when one does at `at`.
  std::optional<std::size_t> bearer_token(std::size_t at) const {
    if (lower(text_[at]) != 'b' || !starts_with_word(text_, at, "bearer")) return std::nullopt;
    std::size_t token = skip_blanks(text_, at + 6);
    if (token == at + 6 || token == text_.size() || ends_word_at(text_, token)) return std::nullopt;
    return token;
  }

  // The word after every "Bearer", one inside another bearer's word included, unless it is a
  // key word with its value or "Bearer" again with a word of its own: their own rules take
  // those. `tokens` gets the words of the "Bearer"s that stand in free text, not inside a URL
  // or another bearer's word: a key that only begins one of them is the token's own text.
  Spans bearer_spans(const std::vector<Url>& urls, Spans& tokens) {
    Spans words;
    std::size_t next_url = 0;
    std::size_t urls_end = 0;
    for (std::size_t at = 0; at < text_.size(); ++at) {
      std::optional<std::size_t> token = bearer_token(at);
      if (!token) continue;
      std::optional<Key> key = key_at(*token);
      const std::size_t key_end = key ? *token + key->word.size() : 0;
      if ((key && (key_end == text_.size() || !is_name_char(text_[key_end]))) || bearer_token(*token))
        continue;
      for (; next_url < urls.size() && urls[next_url].start <= at; ++next_url)
        urls_end = std::max(urls_end, urls[next_url].end);
      const bool in_free_text = at >= urls_end && (words.empty() || at >= words.back().end);
      words.push_back({*token, word_end_.from(*token)});
      if (in_free_text) tokens.push_back(words.back());
    }
    return words;
  }

  // The key rule looks at every position, so two letters turn most of them away at once.
  std::optional<std::string_view> key_word_at(std::size_t at) const {
    if (at + 1 >= text_.size()) return std::nullopt;
    KeyWordSet words = kKeyWordsByFirst[static_cast<unsigned char>(lower(text_[at]))] &
                       kKeyWordsBySecond[static_cast<unsigned char>(lower(text_[at + 1]))];
    for (std::size_t i = 0; words != 0; ++i, words >>= 1) {
      if ((words & 1) != 0 && starts_with_word(text_, at, kSecretKeys[i])) return kSecretKeys[i];
    }
    return std::nullopt;
  }

  // The name that holds a key word, and its value when a separator follows.
  struct Name {
    std::size_t end = 0;
    std::optional<ValueStart> value;
  };

  // The name that follows a key word runs to the same end from every position inside it, so
  // the look-ahead of one name is done once however many key words it holds.
  const Name& name_after(std::size_t word_end) {
    if (word_end < name_scanned_end_ && word_end >= name_start_) return name_;
    std::size_t end = word_end;
    while (end < text_.size() && is_name_char(text_[end])) ++end;
    name_start_ = word_end;
    name_scanned_end_ = end == word_end ? end + 1 : end;  // an empty name is still cached for its position
    name_ = {end, value_after_name(text_, end)};
    return name_;
  }

  struct Key {
    std::string_view word;
    ValueStart value;
  };

  // A key word at `at` with its separator, as free text reads it.
  std::optional<Key> key_at(std::size_t at) {
    std::optional<std::string_view> word = key_word_at(at);
    if (!word) return std::nullopt;
    const std::optional<ValueStart> value = name_after(at + word->size()).value;
    if (!value) return std::nullopt;
    return Key{*word, *value};
  }

  // The value of every key, one inside another's value included. A name holding several key
  // words has one value, which the first of them reads.
  Spans key_spans(const std::vector<Url>& urls, const Spans& tokens) {
    Spans values;
    std::size_t next_url = 0;
    std::optional<Url> url;  // the outermost URL the keys may stand in
    std::size_t values_end = 0;
    std::size_t token = 0;
    std::size_t last_name_end = std::string_view::npos;
    for (std::size_t at = 0; at < text_.size(); ++at) {
      std::optional<std::string_view> key_word = key_word_at(at);
      if (!key_word) continue;
      const Name name = name_after(at + key_word->size());
      if (name.end == last_name_end) continue;
      last_name_end = name.end;
      // A URL whose "://" a value found before holds (senha=a https://…&token: S) is that
      // secret's text: the keys after the value read on as free text, as if no URL were there.
      for (; next_url < urls.size() && urls[next_url].start <= at; ++next_url) {
        const Url& next = urls[next_url];
        if (next.start - kUrlMark.size() >= values_end && !(url && next.start < url->end)) url = next;
      }
      const bool in_url = url && at < url->end;
      const std::size_t limit = in_url ? url_value_limit(at, *url) : text_.size();
      std::optional<ValueStart> value = in_url ? url_value_start(at, name.end, *url, limit) : name.value;
      if (!value) continue;
      // A bearer's token that only begins like a key and "=" (its padding: "Bearer token9Zx== fim")
      // ends the value read there with the word.
      while (token < tokens.size() && tokens[token].end <= value->at) ++token;
      if (token < tokens.size() && tokens[token].begin == at && value->after_equals) continue;
      Span span =
          *key_word == "authorization" ? authorization_value(*value, limit) : value_span(*value, limit);
      if (span.end == span.begin) continue;
      values.push_back(span);
      values_end = std::max(values_end, span.end);
    }
    return values;
  }

  // In a URL a key's value ends with the URL's path, parameters and fragment, or with its query
  // for a key inside that.
  static std::size_t url_value_limit(std::size_t key_at, const Url& url) {
    return key_at < url.query ? url.query : url.end;
  }

  // In a URL the separator follows the name at once. In its authority ":" parts a host from
  // its port or a user from a password, never a key from its value ("https://token:8443/").
  std::optional<ValueStart> url_value_start(std::size_t key_at, std::size_t name_end, const Url& url,
                                            std::size_t limit) const {
    if (name_end + 1 >= limit) return std::nullopt;  // no separator, or no value, before the URL ends
    const char separator = text_[name_end];
    if (separator != '=' && (separator != ':' || key_at < url.authority_end)) return std::nullopt;
    return ValueStart{name_end + 1, separator == '=', false};
  }

  // An authorization value keeps its scheme ("Bearer ", "Basic "), quoted or not.
  Span authorization_value(ValueStart value, std::size_t limit) {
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
      if (quote_size == 1) return quoted_rest(end, text_[at]);
      if (quote_size > 1) return escaped_quoted_rest(end);
      return value_span({end, value.after_equals, false}, limit);
    }
    return value_span(value, limit);
  }

  // A quoted value without its quotes; any other value up to the line end, the next "&" after
  // "=", or `limit`.
  Span value_span(ValueStart value, std::size_t limit) {
    const std::size_t at = value.at;
    if (at == text_.size() || is_line_end(text_[at])) return {at, at};
    if (value.escaped_quotes && is_escaped_quote(text_, at))
      return escaped_quoted_rest(at + kEscapedQuote.size());
    if (is_quote(text_[at])) return quoted_rest(at + 1, text_[at]);
    std::size_t end = std::min(limit, line_end_.from(at));
    if (value.after_equals) end = std::min(end, ampersand_.from(at));
    return {at, end};
  }

  // Inside a quoted value: up to the closing quote (a backslash escapes the next character);
  // an unclosed value runs to the line end. A value quoted alike cannot start inside this one,
  // whose end its opening quote would be, so no character is read here twice for one quote.
  Span quoted_rest(std::size_t at, char quote) const {
    std::size_t end = at;
    while (end < text_.size() && text_[end] != quote && !is_line_end(text_[end])) end += escape_size(end);
    return {at, end};
  }

  // Inside a value quoted by \" (JSON logged inside a JSON string): up to the next \". The
  // inner text's own escapes come escaped once more: \\ is its backslash and takes the escape
  // after it along, so an escaped quote of the inner text (\\\") is not the end.
  Span escaped_quoted_rest(std::size_t at) const {
    std::size_t end = at;
    while (end < text_.size() && !is_line_end(text_[end]) && !is_escaped_quote(text_, end)) {
      const bool inner_backslash = text_.substr(end).starts_with("\\\\");
      end += escape_size(end);
      if (inner_backslash && end < text_.size() && !is_line_end(text_[end])) end += escape_size(end);
    }
    return {at, end};
  }

  // A character, or a backslash and the character it escapes, on one line.
  std::size_t escape_size(std::size_t at) const {
    return text_[at] == '\\' && at + 1 < text_.size() && !is_line_end(text_[at + 1]) ? 2 : 1;
  }

  // The text with the union of the rules' stretches replaced, each list in order of its
  // starts: stretches that overlap or touch read as one "[removido]".
  std::string merged(std::array<const Spans*, 3> rules) const {
    std::string out;
    out.reserve(text_.size());
    std::array<std::size_t, 3> next{};
    std::size_t copied = 0;
    std::optional<Span> open;
    auto close = [&] {
      out.append(text_.substr(copied, open->begin - copied));
      out += kRedacted;
      copied = open->end;
    };
    while (true) {
      std::optional<std::size_t> rule;
      for (std::size_t i = 0; i < rules.size(); ++i) {
        if (next[i] == rules[i]->size()) continue;
        if (!rule || (*rules[i])[next[i]].begin < (*rules[*rule])[next[*rule]].begin) rule = i;
      }
      if (!rule) break;
      const Span span = (*rules[*rule])[next[*rule]++];
      if (open && span.begin <= open->end) {
        open->end = std::max(open->end, span.end);
        continue;
      }
      if (open) close();
      open = span;
    }
    if (open) close();
    out.append(text_.substr(copied));
    return out;
  }

  std::string_view text_;
  NextWhere url_end_;
  NextWhere word_end_;
  NextWhere line_end_;
  NextWhere ampersand_;
  NextWhere query_mark_;
  std::size_t name_start_ = 0;
  std::size_t name_scanned_end_ = 0;
  Name name_;
};

}  // namespace

std::string redact_secrets(std::string_view text) {
  return Redactor(text).run();
}

}  // namespace mesalo::painel
