// The diagnostic log upload against the fake backend's storage.
#include "painel/log_upload.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "painel/diagnostico.hpp"
#include "painel/painel_fixture.hpp"
#include "state/log_file.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::painel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct LogUploadTest : ::testing::Test {
  testing::PainelRestaurant r;

  void stage() { run_log_stage(r.services(), {r.token, r.tenant, r.computer.computer_id}); }
  std::string path_for(const std::string& cleaned) const {
    return fmt::format("{}/{}-{}.txt", r.tenant, cleaned, r.computer.computer_id);
  }
};

TEST_F(LogUploadTest, UploadsTheLogAndMarksTheRequest) {
  state::append_log_line("[print-bridge] Signed in, watching for kitchen orders...", r.clock);
  auto id = r.add_log_request("A-1");
  stage();

  auto journal = r.backend.journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].method + " " + journal[0].target,
            "GET /rest/v1/impressao_logs_pedidos?select=id,protocolo&computer_id=eq." +
                r.computer.computer_id + "&status=eq.pendente&order=criado_em.asc&limit=3");
  EXPECT_EQ(journal[1].method + " " + journal[1].target,
            "POST /storage/v1/object/diagnosticos/" + path_for("A-1"));
  auto names = journal[1].header_names();
  std::erase_if(names,
                [](const std::string& n) { return n == "Host" || n == "Accept" || n == "Content-Length"; });
  EXPECT_EQ(names, (std::vector<std::string>{"apikey", "Authorization", "Content-Type", "x-upsert"}));
  EXPECT_EQ(journal[1].header("Authorization"), "Bearer " + r.token);
  EXPECT_EQ(journal[1].header("Content-Type"), "text/plain");
  EXPECT_EQ(journal[1].header("x-upsert"), "false");
  EXPECT_EQ(journal[2].method + " " + journal[2].target,
            "PATCH /rest/v1/impressao_logs_pedidos?id=eq." + id + "&status=eq.pendente");
  EXPECT_EQ(journal[2].body,
            fmt::format(R"({{"status":"enviado","caminho":"{}","concluido_em":"now"}})", path_for("A-1")));

  auto stored = r.backend.object("diagnosticos", path_for("A-1"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_THAT(stored->body,
              StartsWith(fmt::format("Mesalo Impressão 0.2.7 · linux · computador {} · chamado A-1\n\n",
                                     r.computer.computer_id)));
  EXPECT_THAT(stored->body, HasSubstr("Z [print-bridge] Signed in, watching for kitchen orders...\n"));
  EXPECT_EQ(r.field("impressao_logs_pedidos", id, "status"), "enviado");
  EXPECT_EQ(r.field("impressao_logs_pedidos", id, "caminho"), path_for("A-1"));
  EXPECT_EQ(r.log.messages().back(), "[painel] registro do chamado A-1: enviado");
}

// What the storage answers, and what the request is marked with.
struct StorageAnswerCase {
  const char* what;
  int status;
  const char* body;
  bool landed;
};

TEST_F(LogUploadTest, StorageAnswersDecideTheMark) {
  const std::vector<StorageAnswerCase> cases = {
      {"stored", 200, R"({"Key":"x"})", true},
      {"conflict naming the duplicate", 409,
       R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})", true},
      {"older servers' duplicate", 400, R"({"statusCode":"409","error":"Duplicate"})", true},
      {"already exists, in words", 400, R"({"message":"The resource already exists"})", true},
      {"refused", 403, R"({"statusCode":"403","error":"Unauthorized"})", false},
      {"conflict of another kind", 409, R"({"message":"conflito"})", false},
      {"server error claiming a duplicate", 500, R"({"error":"Duplicate","message":"already exists"})",
       false},
      {"gateway error", 502, "<html>Bad Gateway</html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto id = r.add_log_request("A-1");
    r.backend.inject({.method = "POST"}, fake::Fault::answer(c.status, c.body));
    stage();
    EXPECT_EQ(r.field("impressao_logs_pedidos", id, "status"), c.landed ? "enviado" : "erro");
    EXPECT_EQ(r.field("impressao_logs_pedidos", id, "caminho"), c.landed ? path_for("A-1") : "null");
    auto messages = r.log.messages();
    if (c.landed) {
      EXPECT_EQ(messages.back(), "[painel] registro do chamado A-1: enviado");
    } else {
      ASSERT_GE(messages.size(), 2u);
      EXPECT_EQ(messages[messages.size() - 2], "ERRO [painel] registro A-1: upload " + status_text(c.status));
      EXPECT_EQ(messages.back(), "[painel] registro do chamado A-1: erro");
    }
  }
}

TEST_F(LogUploadTest, TheRealDuplicateAnswersOfTheStorage) {
  auto first = r.add_log_request("A-1");
  stage();
  r.backend.set_storage_duplicate_status(400);
  auto again = r.add_log_request("A-1");
  stage();
  EXPECT_EQ(r.field("impressao_logs_pedidos", first, "status"), "enviado");
  EXPECT_EQ(r.field("impressao_logs_pedidos", again, "status"), "enviado");
  EXPECT_THAT(r.log.messages(), Not(::testing::Contains(StartsWith("ERRO"))));
}

TEST_F(LogUploadTest, AnUploadThatCannotBeSentLeavesTheRequestPending) {
  auto id = r.add_log_request("A-1");
  r.backend.inject({.method = "POST"}, fake::Fault::close_connection());
  stage();
  EXPECT_EQ(r.field("impressao_logs_pedidos", id, "status"), "pendente");
  EXPECT_TRUE(r.backend.requests("/rest/v1/impressao_logs_pedidos").size() == 1u);  // the read only
  EXPECT_TRUE(r.log.messages().empty());
  stage();
  EXPECT_EQ(r.field("impressao_logs_pedidos", id, "status"), "enviado");
}

TEST_F(LogUploadTest, RowsWithoutTextIdOrProtocoloAreLeftAlone) {
  auto sem_protocolo = r.add_log_request(nullptr);
  auto with = r.add_log_request("#ABC-123/2024 ");
  stage();
  EXPECT_EQ(r.field("impressao_logs_pedidos", sem_protocolo, "status"), "pendente");
  EXPECT_EQ(r.field("impressao_logs_pedidos", with, "caminho"), path_for("ABC-1232024"));
  auto stored = r.backend.object("diagnosticos", path_for("ABC-1232024"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_THAT(stored->body, HasSubstr("· chamado #ABC-123/2024 \n\n"));
}

TEST_F(LogUploadTest, IdsCannotMoveTheObjectToAnotherFolder) {
  // A tenant id that is not a folder name is refused before anything is sent to the storage.
  r.add_log_request("A-1");
  for (std::string tenant : {"..", "", "."}) {
    run_log_stage(r.services(), {r.token, tenant, r.computer.computer_id});
  }
  for (const auto& e : r.backend.journal()) EXPECT_NE(e.method, "POST") << e.target;
  EXPECT_EQ(r.log.messages().size(), 3u);
}

TEST_F(LogUploadTest, ASlashInsideAnIdStaysInsideItsSegment) {
  const std::string odd_computer = "../../outro/c1";
  const std::string path = build_diagnostico_path(r.tenant, "A-1", odd_computer);
  auto url = backend::Url::storage_object_in(r.backend.url(), "diagnosticos",
                                             {r.tenant, path.substr(r.tenant.size() + 1)});
  EXPECT_EQ(url.str(), r.backend.url() + "/storage/v1/object/diagnosticos/" + r.tenant +
                           "/A-1-..%2F..%2Foutro%2Fc1.txt");
  auto request = backend::build_request(HttpMethod::Post, r.backend.api_key(), r.token, url.str());
  request.add_header("Content-Type", "text/plain");
  request.body = "x";
  auto sent = r.client->send(request);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->status, 200);
  EXPECT_TRUE(r.backend.object("diagnosticos", r.tenant + "/A-1-../../outro/c1.txt").has_value());
}

// The object path's name part.
TEST(DiagnosticoPath, KeepsTheTicketNumbersLettersDigitsAndDashes) {
  struct Case {
    std::string protocolo;
    std::string path;
  };
  const std::vector<Case> cases = {
      {" #ABC-123/2024 ", "t1/ABC-1232024-c1.txt"},
      {"#/ç", "t1/sem-protocolo-c1.txt"},
      {"", "t1/sem-protocolo-c1.txt"},
      {std::string(40, 'x'), "t1/" + std::string(32, 'x') + "-c1.txt"},
      {"ç" + std::string(31, '1') + "-é22", "t1/" + std::string(31, '1') + "--c1.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_diagnostico_path("t1", c.protocolo, "c1"), c.path) << c.protocolo;
}

struct DiagnosticTextTest : ::testing::Test {
  testing::TempDir dir;
  std::filesystem::path log = dir.path() / "mesalo-impressao.log";
  std::filesystem::path rotated = dir.path() / "mesalo-impressao.log.1";

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string text() const { return build_diagnostico_text("c1", "A-1", log, rotated); }
};

constexpr std::string_view kHeader = "Mesalo Impressão 0.2.7 · linux · computador c1 · chamado A-1\n\n";

TEST_F(DiagnosticTextTest, NoLogFileGivesTheEmptyMark) {
  EXPECT_EQ(text(), std::string(kHeader) + "(registro vazio)\n");
  EXPECT_EQ(build_diagnostico_text("c1", "A-1", std::nullopt, std::nullopt),
            std::string(kHeader) + "(registro vazio)\n");
}

TEST_F(DiagnosticTextTest, TheRotatedCopyComesFirst) {
  write(rotated, "velho\n");
  write(log, "novo\n");
  EXPECT_EQ(text(), std::string(kHeader) + "velho\nnovo\n");
}

TEST_F(DiagnosticTextTest, ALongLogKeepsItsLast2MiBFromALineStart) {
  std::string line(99, 'a');
  line += '\n';
  std::string three_mib;
  for (int i = 0; three_mib.size() < 3 * 1024 * 1024; ++i) three_mib += fmt::format("{:07} ", i) + line;
  write(log, three_mib);
  std::string body = text().substr(kHeader.size());
  ASSERT_LE(body.size(), kDiagnosticLogLimit);
  EXPECT_GT(body.size(), kDiagnosticLogLimit - 200);
  EXPECT_TRUE(three_mib.ends_with(body));
  EXPECT_EQ(three_mib[three_mib.size() - body.size() - 1], '\n');
}

TEST_F(DiagnosticTextTest, AWindowWithoutALineStartIsKeptWhole) {
  std::string bytes(kDiagnosticLogLimit + 10, 'x');
  bytes.back() = '\n';
  write(log, bytes);
  EXPECT_EQ(text().substr(kHeader.size()), bytes.substr(10));
}

TEST_F(DiagnosticTextTest, SecretLookingTextIsRedacted) {
  write(log,
        "2026-12-13 14:00:00Z [print-bridge] Signed in\n"
        "2026-12-13 14:00:01Z ERRO Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.abc.def\n"
        "2026-12-13 14:00:02Z ERRO falhou "
        "https://127.0.0.1:54321/rest/v1/computers?select=id&token=eq.segredo123 ok\n"
        "2026-12-13 14:00:03Z {\"email\":\"pdv@x\",\"password\":\"segredo456\"}\n"
        "2026-12-13 14:00:04Z apikey=sb_publishable_XYZ senha: hunter2\n"
        "2026-12-13 14:00:05Z [painel] busca concluida: 2 impressora(s)\n");
  std::string body = text().substr(kHeader.size());
  for (const char* secret :
       {"eyJhbGciOiJIUzI1NiJ9", "segredo123", "segredo456", "sb_publishable_XYZ", "hunter2", "select=id"})
    EXPECT_THAT(body, Not(HasSubstr(secret)));
  EXPECT_THAT(body, HasSubstr("Bearer [removido]"));
  EXPECT_THAT(body, HasSubstr("https://127.0.0.1:54321/rest/v1/computers?[removido] ok"));
  EXPECT_THAT(body, HasSubstr("[print-bridge] Signed in\n"));
  EXPECT_THAT(body, HasSubstr("[painel] busca concluida: 2 impressora(s)\n"));
}

}  // namespace
}  // namespace mesalo::painel
