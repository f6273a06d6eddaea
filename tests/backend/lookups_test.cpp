/*
 * Checks fetch_computer_id and fetch_tenant_id, which turn a pairing token into a computer id and
 * a computer id into a tenant id. Each sends one GET to /rest/v1/computers with the api key and
 * the session as bearer, and takes the first row of the answer whatever the status. Any other
 * answer shape, an unknown value, an expired session or another tenant's computer yields nullopt.
 * The fixture takes its session straight from the fake instead of signing in.
 */
#include "backend/lookups.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/sign_in.hpp"
#include "support/fake_backend/fake_backend.hpp"

namespace mesalo::backend {
namespace {

using fake::FakeBackend;
using fake::Fault;

class Lookups : public ::testing::Test {
 protected:
  void SetUp() override { token = backend.issue_token(computer.email); }
  FakeBackend backend;
  ServiceSettings settings = backend.settings();
  std::string tenant = backend.add_tenant("Cantina Boa");
  fake::PairedComputer computer = backend.add_computer(tenant);
  std::string token;
  HttpClient client;
};

TEST_F(Lookups, ComputerIdByPairingTokenExactRequest) {
  EXPECT_EQ(fetch_computer_id(client, settings, token, computer.token), computer.computer_id);
  auto sent = backend.requests("/rest/v1/computers");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query, "select=id&token=eq." + computer.token);
  // There is no body, so neither Content-Type nor Content-Length is among the headers.
  EXPECT_EQ(sent[0].header_names(), (std::vector<std::string>{"Host", "Accept", "apikey", "Authorization"}));
  EXPECT_EQ(sent[0].header("apikey"), backend.api_key());
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
  EXPECT_TRUE(sent[0].body.empty());
}

TEST_F(Lookups, TenantIdByComputerIdExactRequest) {
  EXPECT_EQ(fetch_tenant_id(client, settings, token, computer.computer_id), tenant);
  auto sent = backend.requests("/rest/v1/computers");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "select=tenant_id&id=eq." + computer.computer_id);
}

TEST_F(Lookups, ValuesFromOutsideArePercentEncoded) {
  // A token holding query syntax must not add a filter of its own.
  std::string hostile = "x&id=neq.00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(fetch_computer_id(client, settings, token, hostile), std::nullopt);
  auto sent = backend.requests("/rest/v1/computers");
  ASSERT_EQ(sent.size(), 1u);
  // & becomes %26 and = becomes %3D, so the whole string stays the value of the single token
  // filter.
  EXPECT_EQ(sent[0].query, "select=id&token=eq.x%26id%3Dneq.00000000-0000-0000-0000-000000000000");
}

TEST_F(Lookups, NothingForEveryOtherShape) {
  struct Case {
    const char* name;
    Fault fault;
  };
  // An id that is a number rather than a string also counts as nothing.
  const Case cases[] = {
      {"empty array", Fault::answer(200, "[]")},
      {"error object", Fault::expired_token()},
      {"id a number", Fault::answer(200, R"([{"id":5}])")},
      {"not json", Fault::not_json()},
      {"closed", Fault::close_connection()},
      {"cut", Fault::cut_body()},
  };
  for (const auto& c : cases) {
    backend.inject({.path = "/rest/v1/computers"}, c.fault);
    EXPECT_EQ(fetch_computer_id(client, settings, token, computer.token), std::nullopt) << c.name;
  }
}

TEST_F(Lookups, FirstRowDecidesAndAnyStatusIsRead) {
  // A 500 answer with a row array is still read, and the first row wins over the second.
  backend.inject({.path = "/rest/v1/computers"},
                 Fault::answer(500, R"([{"id":"primeiro"},{"id":"segundo"}])"));
  EXPECT_EQ(fetch_computer_id(client, settings, token, computer.token), "primeiro");
}

TEST_F(Lookups, UnknownTokenAndExpiredSessionGiveNothing) {
  EXPECT_EQ(fetch_computer_id(client, settings, token, "desconhecido"), std::nullopt);
  // Invalidates the issued session, so even the real token and id find nothing.
  backend.expire_sessions();
  EXPECT_EQ(fetch_computer_id(client, settings, token, computer.token), std::nullopt);
  EXPECT_EQ(fetch_tenant_id(client, settings, token, computer.computer_id), std::nullopt);
}

TEST_F(Lookups, OtherRestaurantsComputersAreNotSeen) {
  auto other = backend.add_computer(backend.add_tenant("Outro"));
  // Another tenant's computer stays unseen, even with its real pairing token.
  EXPECT_EQ(fetch_computer_id(client, settings, token, other.token), std::nullopt);
}

}  // namespace
}  // namespace mesalo::backend
