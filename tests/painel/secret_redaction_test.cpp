// Secrets taken out of log text before it is uploaded, in one linear pass.
#include "painel/secret_redaction.hpp"

#include <algorithm>
#include <functional>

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
      // Nothing to take out.
      {"[painel] busca concluida: 2 impressora(s)", "[painel] busca concluida: 2 impressora(s)", nullptr},
      {"tokens expired, no password given", "tokens expired, no password given", nullptr},
      {"https://127.0.0.1/sem/consulta e bearer", "https://127.0.0.1/sem/consulta e bearer", nullptr},
      {"token=&senha=\"\"", "token=&senha=\"\"", nullptr},
  };
  for (const auto& c : cases) {
    std::string out = redact_secrets(c.line);
    EXPECT_EQ(out, c.redacted) << c.line;
    if (c.secret) {
      EXPECT_THAT(out, Not(HasSubstr(c.secret))) << c.line;
    }
  }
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
    bool all_removed;                              // the letters after the trigger all go
  };
  auto after = [](std::string trigger) {
    return [trigger](std::size_t size) { return trigger + std::string(size - trigger.size(), 'a'); };
  };
  auto repeated = [](std::string piece) {
    return [piece](std::size_t size) {
      std::string text;
      while (text.size() < size) text += piece;
      return text;
    };
  };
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
  };
  for (const auto& line : lines) {
    std::string big = line.make(kMiB);
    std::string quarter = line.make(kMiB / 4);
    if (line.all_removed) {
      std::string out = redact_secrets(big);
      EXPECT_LT(out.size(), 64u) << line.what;
      EXPECT_THAT(out, Not(HasSubstr("aaaa"))) << line.what;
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
