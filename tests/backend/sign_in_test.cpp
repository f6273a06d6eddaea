/*
 * Checks how sign_in_agent and sign_in_computer request a password-grant token from the fake
 * backend and turn its answer into a result. The fixture pairs one computer with one tenant, and
 * that computer's email and token serve as the credentials. Tests either read back the requests
 * the backend recorded or inject faults on the token path. The agent folds every failure into a
 * message string, while the computer sign-in keeps the client's failure kinds.
 */
#include "backend/sign_in.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fake_backend/fake_backend.hpp"

namespace mesalo::backend {
namespace {

using fake::FakeBackend;
using fake::Fault;
using ::testing::ElementsAre;

// Members initialise in declaration order, and settings, tenant and computer all derive from
// backend, so backend must stay first.
class SignIn : public ::testing::Test {
 protected:
  FakeBackend backend;
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa");
  fake::PairedComputer computer = backend.add_computer(tenant);
  HttpClient client;
};

TEST_F(SignIn, SendsPasswordGrantWithApiKeyOnlyAndSortedJsonBody) {
  auto token = sign_in_agent(client, settings, computer.email, computer.token);
  ASSERT_TRUE(token.has_value()) << token.error();
  auto sent = backend.requests("/auth/v1/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].query, "grant_type=password");
  EXPECT_EQ(sent[0].header("apikey"), backend.api_key());
  // The grant carries the API key alone, with no bearer header.
  EXPECT_FALSE(sent[0].header("Authorization").has_value());
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // Compared byte for byte, so the body must put email before password and hold no whitespace.
  EXPECT_EQ(sent[0].body, fmt::format(R"({{"email":"{}","password":"{}"}})", computer.email, computer.token));
}

TEST_F(SignIn, TokenWorksForRequestsOfItsRestaurant) {
  auto token = sign_in_agent(client, settings, computer.email, computer.token);
  ASSERT_TRUE(token.has_value());
  HttpRequest read{HttpMethod::Get, settings.backend_url + "/rest/v1/computers?select=id", {}, std::nullopt};
  read.add_header("apikey", settings.api_key).add_header("Authorization", "Bearer " + *token);
  auto answer = send_json(client, read, Judgement::SuccessStatus);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  // The answer must be exactly this computer's row, holding only its id.
  EXPECT_EQ(answer->body, json::Json::array({{{"id", computer.computer_id}}}));
}

struct AgentCase {
  const char* name;
  Fault fault;
  std::expected<std::string, std::string> expected;
};

TEST_F(SignIn, AgentAnswerTable) {
  // Both 401 and 503 become kSessionExpired, and any body that is not an object with a string
  // access_token becomes kInvalidAnswer. An empty token, and a 302 that carries a token, are
  // returned as they stand.
  const AgentCase cases[] = {
      {"refused credential 401 json", Fault::answer(401, R"({"msg":"Invalid"})"),
       std::unexpected(std::string(kSessionExpired))},
      {"server failure", Fault::server_error(503), std::unexpected(std::string(kSessionExpired))},
      {"200 not json", Fault::not_json(), std::unexpected(std::string(kInvalidAnswer))},
      {"200 without token", Fault::answer(200, R"({"token_type":"bearer"})"),
       std::unexpected(std::string(kInvalidAnswer))},
      {"token null", Fault::answer(200, R"({"access_token":null})"),
       std::unexpected(std::string(kInvalidAnswer))},
      {"token number", Fault::answer(200, R"({"access_token":5})"),
       std::unexpected(std::string(kInvalidAnswer))},
      {"array", Fault::answer(200, R"([{"access_token":"x"}])"),
       std::unexpected(std::string(kInvalidAnswer))},
      {"empty token", Fault::answer(200, R"({"access_token":""})"), std::string()},
      {"302 with json token", Fault::answer(302, R"({"access_token":"abc"})"), std::string("abc")},
      {"connection closed", Fault::close_connection(), std::unexpected(std::string(kNoConnection))},
      {"body cut", Fault::cut_body(), std::unexpected(std::string(kInvalidAnswer))},
  };
  for (const auto& c : cases) {
    // The case name is streamed so that a failing row can be told apart.
    backend.inject({.path = "/auth/v1/token"}, c.fault);
    EXPECT_EQ(sign_in_agent(client, settings, computer.email, computer.token), c.expected) << c.name;
  }
}

// No fault is injected here: the fake backend itself refuses the password.
TEST_F(SignIn, WrongPasswordIsSessionExpired) {
  EXPECT_EQ(sign_in_agent(client, settings, computer.email, "outra"),
            std::unexpected(std::string(kSessionExpired)));
}

TEST_F(SignIn, ComputerSignInKeepsTheClientsFailureKinds) {
  auto ok = sign_in_computer(client, settings, computer.email, computer.token);
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(ok->empty());

  // A refusal keeps its Status kind and the 400 code instead of becoming a message.
  backend.inject({.path = "/auth/v1/token"}, Fault::answer(400, R"({"error_code":"invalid_credentials"})"));
  auto refused = sign_in_computer(client, settings, computer.email, computer.token);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, FailureKind::Status);
  EXPECT_EQ(refused.error().status, 400);

  // A numeric access_token yields an empty string here, where sign_in_agent reports
  // kInvalidAnswer.
  backend.inject({.path = "/auth/v1/token"}, Fault::answer(200, R"({"access_token":7})"));
  EXPECT_EQ(sign_in_computer(client, settings, computer.email, computer.token), std::string());

  backend.inject({.path = "/auth/v1/token"}, Fault::not_json());
  auto garbled = sign_in_computer(client, settings, computer.email, computer.token);
  ASSERT_FALSE(garbled.has_value());
  EXPECT_EQ(garbled.error().kind, FailureKind::Body);
}

}  // namespace
}  // namespace mesalo::backend
