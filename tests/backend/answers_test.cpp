/*
 * Checks how send_json judges an answer under each Judgement value, and that send_ignored sends
 * and waits whatever happens. One GET request is reused against the fake backend, with a fault
 * injected for each call.
 */
#include "backend/answers.hpp"

#include <gtest/gtest.h>

#include "support/fake_backend/fake_backend.hpp"

namespace mesalo::backend {
namespace {

using fake::Fault;

TEST(Answers, TheFourWaysOfJudging) {
  fake::FakeBackend backend;
  HttpClient client;
  HttpRequest request{HttpMethod::Get, backend.url() + "/rest/v1/tenants?select=nome", {}, std::nullopt};
  request.add_header("apikey", backend.api_key());

  struct Case {
    const char* name;
    Fault fault;
    Judgement judgement;
    std::optional<FailureKind> failure;  // none: success
  };
  // ErrorStatus lets 302 go on but fails on 400 and on 599. SuccessStatus accepts 299 but not 302,
  // and fails on a body that isn't JSON. BodyOnly ignores the status and fails on an unreadable,
  // cut or empty body, or with Transport when the connection closes.
  const Case cases[] = {
      {"error status: 302 with json goes on", Fault::answer(302, "{}"), Judgement::ErrorStatus, std::nullopt},
      {"error status: 400 fails", Fault::answer(400, "{}"), Judgement::ErrorStatus, FailureKind::Status},
      {"error status: 599 fails", Fault::answer(599, "{}"), Judgement::ErrorStatus, FailureKind::Status},
      {"success status: 302 fails", Fault::answer(302, "{}"), Judgement::SuccessStatus, FailureKind::Status},
      {"success status: 299 goes on", Fault::answer(299, "[]"), Judgement::SuccessStatus, std::nullopt},
      {"success status: 200 not json", Fault::not_json(), Judgement::SuccessStatus, FailureKind::Body},
      {"body only: 500 with json", Fault::answer(500, "[1]"), Judgement::BodyOnly, std::nullopt},
      {"body only: 401 not json", Fault::not_json(401), Judgement::BodyOnly, FailureKind::Body},
      {"body only: cut body", Fault::cut_body(), Judgement::BodyOnly, FailureKind::Body},
      {"body only: empty body", Fault::answer(200, ""), Judgement::BodyOnly, FailureKind::Body},
      {"body only: closed", Fault::close_connection(), Judgement::BodyOnly, FailureKind::Transport},
  };
  for (const auto& c : cases) {
    backend.inject({}, c.fault);
    auto judged = send_json(client, request, c.judgement);
    if (!c.failure) {
      EXPECT_TRUE(judged.has_value()) << c.name << ": " << judged.error().message;
    } else {
      ASSERT_FALSE(judged.has_value()) << c.name;
      EXPECT_EQ(judged.error().kind, *c.failure) << c.name;
    }
  }

  backend.inject({}, Fault::answer(404, "{}"));
  auto refused = send_json(client, request, Judgement::SuccessStatus);
  ASSERT_FALSE(refused.has_value());
  // A status failure keeps the code, and a message with its reason phrase.
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_EQ(refused.error().message, "HTTP status 404 Not Found");

  // The ignored way sends and waits, whatever happens.
  backend.inject({}, Fault::close_connection());
  send_ignored(client, request);
  // The two closed connections were kept ones: each of those requests went out once more on a
  // new connection before it failed.
  EXPECT_EQ(backend.journal().size(), std::size(cases) + 2 + 2);
}

}  // namespace
}  // namespace mesalo::backend
