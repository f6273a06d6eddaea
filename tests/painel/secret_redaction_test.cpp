// Secrets taken out of log text before it is uploaded, in one linear pass.
#include "painel/secret_redaction.hpp"

#include <algorithm>
#include <functional>
#include <span>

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
