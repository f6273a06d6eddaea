// Secrets taken out of log text before it is uploaded, in one linear pass.
#include "painel/secret_redaction.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/thread_cpu_time.hpp"

namespace mesalo::painel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct RedactionCase {
  const char* line;
  const char* redacted;
  const char* secret;  // must be gone; nullptr for lines left alone
};

void expect_redacted(std::span<const RedactionCase> cases) {
  for (const auto& c : cases) {
    std::string out = redact_secrets(c.line);
    EXPECT_EQ(out, c.redacted) << c.line;
    if (c.secret) {
      EXPECT_THAT(out, Not(HasSubstr(c.secret))) << c.line;
    }
  }
}

TEST(SecretRedaction, RemovesEverySecretWhole) {
  const RedactionCase cases[] = {
      {R"({"email":"pdv@x","password":"abc,def;ghi"})", R"({"email":"pdv@x","password":"[removido]"})",
       "def;ghi"},
      {"senha: duas palavras", "senha: [removido]", "palavras"},
      {"Authorization: Basic dXNlcjpzZWdyZWRv", "Authorization: Basic [removido]", "dXNlcjpzZWdyZWRv"},
      {"ERRO Authorization: Bearer eyJ.abc.def", "ERRO Authorization: Bearer [removido]", "eyJ"},
      {R"({"Authorization":"Basic dXNl==","x":1})", R"({"Authorization":"Basic [removido]","x":1})", "dXNl"},
      {"authorization=chave-crua fim", "authorization=[removido]", "chave-crua"},
      {"enviado com bearer\tabc123, fim", "enviado com bearer\t[removido] fim", "abc123"},
      {"falhou ftp://operador:s3gr3do@127.0.0.5/fila", "falhou ftp://[removido]@127.0.0.5/fila", "s3gr3do"},
      {"db postgres://u:p%40ss@127.0.0.9:5432/base?sslmode=require ok",
       "db postgres://[removido]@127.0.0.9:5432/base?[removido] ok", "p%40ss"},
      {"GET https://127.0.0.1:54321/rest/v1/computers?select=id&token=eq.segredo ok",
       "GET https://127.0.0.1:54321/rest/v1/computers?[removido] ok", "segredo"},
      {R"({"url":"http://127.0.0.1/x?code=abc","ok":true})",
       R"({"url":"http://127.0.0.1/x?[removido]","ok":true})", "code=abc"},
      {R"({"access_token":"a\"b c","refresh_token":"x y"})",
       R"({"access_token":"[removido]","refresh_token":"[removido]"})", "b c"},
      {"api_key=k1&apikey=k2&outro=3", "api_key=[removido]&apikey=[removido]&outro=3", "k2"},
      {"'client_secret' : 'p@ss word'", "'client_secret' : '[removido]'", "p@ss"},
      {"X-Api-Key = valor", "X-Api-Key = [removido]", "valor"},
      {R"(password="sem fim)", R"(password="[removido])", "sem fim"},
      {"PASSWD:x\r\nlinha limpa\n", "PASSWD:[removido]\r\nlinha limpa\n", "x\r"},
      {"token: a\ntoken=b\n\"senha\":\"c\"\n",
       "token: [removido]\ntoken=[removido]\n\"senha\":\"[removido]\"\n", nullptr},
      // A key inside a URL's path, its ";" parameters or its fragment.
      {"https://app.example/cb#access_token=s3gr3do&token_type=bearer",
       "https://app.example/cb#access_token=[removido]&token_type=[removido]", "s3gr3do"},
      {"wss://push.example/ws;token=s3gr3do", "wss://push.example/ws;token=[removido]", "s3gr3do"},
      {"https://127.0.0.1/p;secret=a1b2?x=1 ok", "https://127.0.0.1/p;secret=[removido]?[removido] ok",
       "a1b2"},
      {"GET https://127.0.0.1/api/senha:s3gr3do fim", "GET https://127.0.0.1/api/senha:[removido] fim",
       "s3gr3do"},
      // After "Bearer", a key word or another "Bearer" takes its own rule.
      {"invalid Bearer token: s3gr3do", "invalid Bearer token: [removido]", "s3gr3do"},
      {"Bearer Bearer s3gr3do", "Bearer Bearer [removido]", "s3gr3do"},
      {"bearer  Bearer\tbearer s3gr3do fim", "bearer  Bearer\tbearer [removido] fim", "s3gr3do"},
      {"Bearer password=s3gr3do&user=ana", "Bearer password=[removido]&user=ana", "s3gr3do"},
      // JSON logged inside a JSON string: its quotes come escaped, and so do its own escapes.
      {R"(corpo: "{\"password\":\"s3gr3do\",\"x\":1}")", R"(corpo: "{\"password\":\"[removido]\",\"x\":1}")",
       "s3gr3do"},
      {R"(corpo: "{\"senha\":\"a\\\"b c\\\\\",\"x\":1}")", R"(corpo: "{\"senha\":\"[removido]\",\"x\":1}")",
       "b c"},
      {R"(h: "{\"Authorization\":\"Bearer eyJ.a\",\"y\":2}")",
       R"(h: "{\"Authorization\":\"Bearer [removido]\",\"y\":2}")", "eyJ"},
      {R"(corpo: "{\"token\":\"sem fim)", R"(corpo: "{\"token\":\"[removido])", "sem fim"},
      // A word that only begins like a key is the bearer's token itself.
      {"Bearer tokens expired", "Bearer [removido] expired", "tokens"},
      {"Bearer token9Zx== fim", "Bearer [removido] fim", "token9Zx"},
      // Nothing to take out.
      {"[painel] busca concluida: 2 impressora(s)", "[painel] busca concluida: 2 impressora(s)", nullptr},
      {"tokens expired, no password given", "tokens expired, no password given", nullptr},
      {"https://127.0.0.1/sem/consulta e bearer", "https://127.0.0.1/sem/consulta e bearer", nullptr},
      {"token=&senha=\"\"", "token=&senha=\"\"", nullptr},
      {"https://127.0.0.1/tokens/list#top e wss://push.example/ws;session=abc",
       "https://127.0.0.1/tokens/list#top e wss://push.example/ws;session=abc", nullptr},
      {"https://token:8443/status", "https://token:8443/status", nullptr},  // a host, not a key
      {R"(corpo: "{\"nome\":\"Ana\",\"x\":1}")", R"(corpo: "{\"nome\":\"Ana\",\"x\":1}")", nullptr},
  };
  expect_redacted(cases);
}

// Where one rule's stretch covers the start of another's (a key name or a second "Bearer" in a
// bearer's word, a "://" in a key's value, a key in a URL's host), the other still takes its secret.
TEST(SecretRedaction, NoRuleHidesAnothersSecret) {
  const RedactionCase cases[] = {
      {"[backend] resposta 401: Bearer access_token: S3cr3t",
       "[backend] resposta 401: Bearer [removido] [removido]", "S3cr3t"},
      {"Bearer x-api-key: S3cr3t", "Bearer [removido] [removido]", "S3cr3t"},
      {"Bearer secret_key: S3cr3t", "Bearer [removido] [removido]", "S3cr3t"},
      {"Bearer token_value: S3cr3t", "Bearer [removido] [removido]", "S3cr3t"},
      {"Bearer client_secret : S3cr3t", "Bearer [removido] : [removido]", "S3cr3t"},
      {"auth: Bearer abc,Bearer S3cr3t", "auth: Bearer [removido] [removido]", "S3cr3t"},
      {"Bearer :Bearer S3cr3t", "Bearer [removido] [removido]", "S3cr3t"},
      {"falhou https://127.0.0.1/Bearer S3cr3t", "falhou https://127.0.0.1/Bearer [removido]", "S3cr3t"},
      {"wss://h.example;token=S3cr3t", "wss://h.example;token=[removido]", "S3cr3t"},
      {"https://h.example:8443;api_key=S3cr3t", "https://h.example:8443;api_key=[removido]", "S3cr3t"},
      {"https://h.example&token=S3cr3t", "https://h.example&token=[removido]", "S3cr3t"},
      {"senha=a https://h.example/p&z://x;token=S3cr3t", "senha=[removido]&z://x;token=[removido]", "S3cr3t"},
      {"GET https://127.0.0.1/a/ftp://u:S3cr3t@127.0.0.2/x ok",
       "GET https://127.0.0.1/a/ftp://[removido]@127.0.0.2/x ok", "S3cr3t"},
      {"Bearer abc;token=s3 gr3do", "Bearer [removido]", "gr3do"},
      // What each rule leaves stays: a token that only begins like a key keeps its "=" padding
      // to itself, a "Bearer" without a word of its own is the token's text, a host and port
      // named like a key are no key, a URL that begins inside a secret does not end the keys
      // after it, and a URL inside another's query goes with that query.
      {"Bearer SecretXyZ0== fim", "Bearer [removido] fim", "XyZ0"},
      {"Bearer abc,Bearer", "Bearer [removido]", "abc"},
      {"https://mytoken:8443/status", "https://mytoken:8443/status", nullptr},
      {"senha=https://127.0.0.1/cb&token: s3gr3do fim", "senha=[removido]&token: [removido]", "s3gr3do"},
      {"https://127.0.0.1/?next=ftp://u:p@127.0.0.2/x ok", "https://127.0.0.1/?[removido] ok", "u:p"},
  };
  expect_redacted(cases);
}

// Every line of up to five pieces, the pieces each rule starts or ends on, each followed by a
// secret wherever the line's own text, read as the forms in secret_redaction.hpp are written,
// puts one: after "Bearer " or inside the word after it, after a key and its separator, in a
// URL's user and password before "@", or after its "?". None may survive, whatever the rules
// took before it.
constexpr std::string_view kPlanted = "S3cr3t";

bool is_blank_char(char c) {
  return c == ' ' || c == '\t';
}
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}
bool ends_url_char(char c) {
  return is_blank_char(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}
bool same_letters(std::string_view text, std::string_view word) {
  return std::ranges::equal(text, word, [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}
bool starts_with_key_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {"token",   "password", "passwd", "senha",        "apikey",
                                                "api_key", "api-key",  "secret", "authorization"};
  return std::ranges::any_of(
      kWords, [&](std::string_view word) { return same_letters(text.substr(0, word.size()), word); });
}
bool holds_key_word(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (starts_with_key_word(name.substr(at))) return true;
  }
  return false;
}
std::size_t blanks_before(std::string_view text, std::size_t end) {
  while (end > 0 && is_blank_char(text[end - 1])) --end;
  return end;
}
// One quote, plain or escaped, just before `end`.
std::size_t quote_before(std::string_view text, std::size_t end) {
  if (text.substr(0, end).ends_with("\\\"")) return end - 2;
  if (end > 0 && (text[end - 1] == '"' || text[end - 1] == '\'')) return end - 1;
  return end;
}

// The URL `at` stands in, the outermost one when URLs nest: where it starts, after its "://".
std::optional<std::size_t> url_holding(std::string_view line, std::size_t at) {
  for (std::size_t mark = line.find("://"); mark != std::string_view::npos && mark + 3 <= at;
       mark = line.find("://", mark + 1)) {
    std::string_view between = line.substr(mark + 3, at - mark - 3);
    if (std::ranges::none_of(between, ends_url_char)) return mark + 3;
  }
  return std::nullopt;
}

// The line ends with "Bearer", blanks and maybe the start of a word, one that does not begin
// with a key word (which could take the key's own rule).
bool ends_in_bearer_word(std::string_view line) {
  std::size_t word = line.size();
  while (word > 0 && !ends_url_char(line[word - 1])) --word;
  const std::size_t bearer = blanks_before(line, word);
  if (bearer == word || bearer < 6 || !same_letters(line.substr(bearer - 6, 6), "bearer")) return false;
  return !starts_with_key_word(line.substr(word));
}

// The line ends with a key's name, an optional closing quote, blanks, ":" or "=", blanks and an
// optional opening quote: a value starts there. In a URL nothing stands between name,
// separator and value, and in its host and port ":" is no separator.
bool ends_after_key(std::string_view line) {
  const std::size_t value = line.size();
  std::size_t separator = blanks_before(line, quote_before(line, value));
  if (separator == 0 || (line[separator - 1] != ':' && line[separator - 1] != '=')) return false;
  --separator;
  const std::size_t name_end = quote_before(line, blanks_before(line, separator));
  std::size_t name = name_end;
  while (name > 0 && is_name_char(line[name - 1])) --name;
  if (!holds_key_word(line.substr(name, name_end - name))) return false;
  std::optional<std::size_t> url = url_holding(line, name);
  if (!url) return true;
  if (name_end != separator || separator + 1 != value) return false;
  const bool in_authority = line.substr(*url, name - *url).find_first_of("/?#") == std::string_view::npos;
  return line[separator] == '=' || !in_authority;
}

// The innermost URL reaches the line's end; `host_only`: none of its path, query or fragment has begun.
bool ends_in_url(std::string_view line, bool host_only) {
  const std::size_t mark = line.rfind("://");
  if (mark == std::string_view::npos) return false;
  std::string_view rest = line.substr(mark + 3);
  return std::ranges::none_of(rest, ends_url_char) &&
         (!host_only || rest.find_first_of("/?#") == std::string_view::npos);
}

TEST(SecretRedaction, NoSecretSurvivesAnyOrderOfPieces) {
  const std::string_view pieces[] = {"Bearer", " ",  "token", "Authorization", "ab", "://", ";", "&", "=",
                                     ":",      "\"", "'",     "\\\""};
  constexpr std::size_t kMostPieces = 5;
  std::size_t failures = 0;
  auto expect_gone = [&](const std::string& line) {
    std::string out = redact_secrets(line);
    if (out.find(kPlanted) != std::string::npos && ++failures <= 20) {
      ADD_FAILURE() << "kept in: " << line << "\n    output: " << out;
    }
  };
  std::vector<std::size_t> sequence;
  for (std::size_t length = 0; length <= kMostPieces; ++length) {
    sequence.assign(length, 0);
    while (true) {
      std::string line;
      for (std::size_t piece : sequence) line += pieces[piece];
      if (ends_in_bearer_word(line) || ends_after_key(line)) expect_gone(line + std::string(kPlanted));
      if (ends_in_url(line, true)) expect_gone(line + std::string(kPlanted) + "@h");
      if (ends_in_url(line, false)) expect_gone(line + "?" + std::string(kPlanted));
      // The next sequence, counting in base "number of pieces".
      std::size_t digit = 0;
      while (digit < length && ++sequence[digit] == std::size(pieces)) sequence[digit++] = 0;
      if (digit == length) break;
    }
  }
  EXPECT_EQ(failures, 0u);
}

// The best of three runs, in seconds of this thread's CPU time: what other work on the machine
// takes does not count.
double seconds_to_redact(const std::string& text) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    double start = testing::thread_cpu_seconds();
    std::string out = redact_secrets(text);
    best = std::min(best, testing::thread_cpu_seconds() - start);
    EXPECT_LE(out.size(), text.size() + 16);
  }
  return best;
}

TEST(SecretRedaction, AMebibyteLineTakesLinearTime) {
  constexpr std::size_t kMiB = 1 << 20;
  struct Line {
    const char* what;
    std::function<std::string(std::size_t)> make;  // a line of about this many bytes
    bool all_removed;                              // all but the start goes
  };
  // `start`, then `piece` over and over.
  auto starting = [](std::string start, std::string piece) {
    return [start, piece](std::size_t size) {
      std::string text = start;
      while (text.size() < size) text += piece;
      return text;
    };
  };
  auto after = [&](std::string trigger) { return starting(trigger, "a"); };
  auto repeated = [&](std::string piece) { return starting("", piece); };
  const Line lines[] = {
      {"token=", after("token="), true},
      {"Bearer", after("Bearer "), true},
      {"http://", after("http://"), false},
      {"user and password", after("https://u:"), false},
      {"query", after("https://h/?"), true},
      {"senha", after("senha: "), true},
      {"quoted password", after("{\"password\":\""), true},
      {"Basic", after("Authorization: Basic "), true},
      {"key words without a value", repeated("tokenpassword"), false},
      {"key words and blanks", repeated("token "), false},
      {"bearers", repeated("bearer"), false},
      {"separators", repeated("://"), false},
      {"quotes", repeated("secret\"\"'"), false},
      {"key in a URL's parameters", after("wss://h/ws;token="), true},
      {"key in a URL's fragment", after("https://h/#senha:"), true},
      {"key words in a URL", starting("https://h/", "tokenpassword"), false},
      {"keys and values in a URL", starting("https://h/", "token=0123456789ab&;"), false},
      {"a key after Bearer", after("Bearer token: "), true},
      {"Bearers in a row", repeated("Bearer "), false},
      {"Bearers and blanks", repeated("Bearer    "), false},
      {"escaped quotes", after("{\\\"password\\\":\\\""), true},
      {"escaped escapes", starting("{\\\"password\\\":\\\"", "\\\\\\\"a"), true},
      {"key names in escaped quotes", repeated("\\\"token\\\""), false},
      {"escaped quotes and separators", repeated("\\\"token\\\":\\\""), false},
      {"a key in a URL's host", after("wss://h;token="), true},
      {"keys in a URL's host", starting("https://h", ";token=0123456789ab&"), false},
      {"a key after a bearer's word", after("Bearer access_token: "), true},
      {"keys inside a bearer's word", starting("Bearer ", "x;token="), true},
      {"Bearers inside a bearer's word", repeated("Bearer abcdefghij,"), false},
      {"URLs in a URL's path", repeated("a://operador:s3gr3do@h/"), false},
      {"keys inside quoted values", repeated("token=\"password:'"), false},
  };
  for (const auto& line : lines) {
    std::string big = line.make(kMiB);
    std::string quarter = line.make(kMiB / 4);
    if (line.all_removed) {
      std::string out = redact_secrets(big);
      EXPECT_LT(out.size(), 64u) << line.what;
      EXPECT_EQ(out.find("aaaa"), std::string::npos) << line.what;  // not the whole megabyte in the report
    }
    double big_seconds = seconds_to_redact(big);
    double quarter_seconds = seconds_to_redact(quarter);
    // Four times the text: about four times the CPU time, and sixteen for a pass that is
    // quadratic in the line's length, even one whose extra work is a fast scan. The thread's
    // CPU time leaves out the waiting on a busy machine; the slack covers caches and clock speed.
    EXPECT_LT(big_seconds, 10 * quarter_seconds + 0.05) << line.what;
  }
}

}  // namespace
}  // namespace mesalo::painel
