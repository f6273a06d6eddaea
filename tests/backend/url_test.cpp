/*
 * Checks that the Url builder writes query strings and storage paths that the fake backend reads
 * as meant. The fixture seeds a tenant and a paired computer and issues a token for that
 * computer's email. Each test compares the built string, the query the backend recorded, or the
 * rows and objects left, to show that fixed syntax is written as given while values are
 * percent-encoded.
 */
#include "backend/url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "support/fake_backend/fake_backend.hpp"

namespace mesalo::backend {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class Urls : public ::testing::Test {
 protected:
  // Inserts a printer of this computer and returns the id the backend assigned, read from the
  // inserted row.
  std::string add_printer(const std::string& name) {
    return backend.insert("printers", {{"tenant_id", tenant},
                                       {"computer_id", computer.computer_id},
                                       {"name", name},
                                       {"connection", "network"},
                                       {"address", "x"}})["id"];
  }
  std::expected<JsonAnswer, Failure> send(HttpMethod method, const Url& url) {
    return send_json(client, build_request(method, settings.api_key, token, url.str()),
                     Judgement::SuccessStatus);
  }

  // Declaration order matters here: settings, tenant, computer and token each depend on members
  // declared above them.
  fake::FakeBackend backend;
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa");
  fake::PairedComputer computer = backend.add_computer(tenant);
  std::string token = backend.issue_token(computer.email);
  HttpClient client;
};

TEST_F(Urls, IdListIsSentAsWrittenAndSelectsEveryId) {
  std::string a = add_printer("A"), b = add_printer("B");
  add_printer("C");
  std::vector<std::string> ids = {a, b};
  auto answer = send(HttpMethod::Get, Url::rest(settings.backend_url, "printers").select("id").in("id", ids));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  std::vector<std::string> got;
  for (const auto& row : answer->body) got.push_back(row["id"]);
  EXPECT_THAT(got, UnorderedElementsAre(a, b));
  // The id list is not encoded: its commas and parentheses reach the backend as written, and the
  // third printer is left out.
  EXPECT_EQ(backend.requests("/rest/v1/printers")[0].query, "select=id&id=in.(" + a + "," + b + ")");
}

TEST_F(Urls, TimeStampWithOffsetReachesTheBackendIntact) {
  // Two rows lie one second either side of ten o'clock, so the cutoff at 10:00:00.5 deletes only
  // the earlier one.
  for (const char* seen : {"2026-05-01T09:59:59+00:00", "2026-05-01T10:00:01+00:00"}) {
    backend.insert("impressoras_encontradas", {{"tenant_id", tenant},
                                               {"computer_id", computer.computer_id},
                                               {"connection", "network"},
                                               {"address", seen},
                                               {"visto_em", seen}});
  }
  auto url = Url::rest(settings.backend_url, "impressoras_encontradas")
                 .eq("computer_id", computer.computer_id)
                 .lt("visto_em", "2026-05-01T10:00:00.5+00:00");
  auto deleted =
      judge_status(client.send(build_request(HttpMethod::Delete, settings.api_key, token, url.str())),
                   Judgement::SuccessStatus);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  EXPECT_EQ(deleted->status, 204);
  // The value's colons and plus sign are encoded as %3A and %2B, so the offset is not read as a
  // space and the cutoff arrives intact.
  EXPECT_EQ(backend.requests("/rest/v1/impressoras_encontradas")[0].query,
            "computer_id=eq." + computer.computer_id + "&visto_em=lt.2026-05-01T10%3A00%3A00.5%2B00%3A00");
  auto left = backend.rows("impressoras_encontradas");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["address"], "2026-05-01T10:00:01+00:00");
}

TEST_F(Urls, StorageObjectPathKeepsItsFoldersAndEncodesTheRest) {
  auto url = Url::storage_object(settings.backend_url, "diagnosticos", tenant + "/chamado 7ç-c1.txt");
  // The slashes between folders stay as they are, the space becomes %20, and ç becomes its two
  // UTF-8 bytes %C3%A7.
  EXPECT_EQ(url.str(), settings.backend_url + "/storage/v1/object/diagnosticos/" + tenant + "/chamado%207%C3%A7-c1.txt");
  HttpRequest upload = build_request(HttpMethod::Post, settings.api_key, token, url.str());
  upload.add_header("Content-Type", "text/plain").add_header("x-upsert", "false");
  upload.body = "texto";
  ASSERT_EQ(client.send(upload)->status, 200);
  // The object is found under its unencoded name, so the backend decoded the path back.
  ASSERT_TRUE(backend.object("diagnosticos", tenant + "/chamado 7ç-c1.txt").has_value());
}

TEST_F(Urls, FixedSyntaxIsWrittenAsGivenAndValuesAreEncoded) {
  auto url = Url::rest("https://b", "vendas_itens")
                 .select("id,pratos(nome)")
                 .eq("enviado_cozinha", "true")
                 .is_null("printed_by")
                 .neq("status", "a b")
                 .param("or", "(x.is.null,x.eq.y)")
                 .order("criado_em.asc")
                 .limit(5);
  // Filters come out as column=op.value in call order, while select, or, order and limit are
  // copied verbatim. Only the neq value "a b" is encoded.
  EXPECT_EQ(
      url.str(),
      "https://b/rest/v1/vendas_itens?select=id,pratos(nome)&enviado_cozinha=eq.true&printed_by=is.null&"
      "status=neq.a%20b&or=(x.is.null,x.eq.y)&order=criado_em.asc&limit=5");
  EXPECT_EQ(Url::password_sign_in("https://b").str(), "https://b/auth/v1/token?grant_type=password");
  EXPECT_EQ(Url::rpc("https://b", "claim_print_job").str(), "https://b/rest/v1/rpc/claim_print_job");
  // A UUID holds only letters, digits and hyphens, which percent_encode leaves unchanged.
  EXPECT_EQ(percent_encode("0f8fad5b-d9cb-469f-a165-70867728950e"), "0f8fad5b-d9cb-469f-a165-70867728950e");
}

}  // namespace
}  // namespace mesalo::backend
