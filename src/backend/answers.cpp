/*
 * Turns a sent request's outcome into a judged answer in two stages. judge_status classifies
 * transport and status failures, and judge_json builds on it to read and parse the body. send_json
 * and send_ignored only send first.
 */
#include "backend/answers.hpp"

#include <fmt/format.h>

namespace mesalo::backend {

namespace {

// For example, 404 fails under both status judgements, while 302 passes ErrorStatus but fails
// SuccessStatus. BodyOnly never fails on status.
bool status_fails(int status, Judgement judgement) {
  switch (judgement) {
    case Judgement::ErrorStatus:
      return status >= 400 && status <= 599;
    case Judgement::SuccessStatus:
      return status < 200 || status > 299;
    case Judgement::BodyOnly:
      return false;
  }
  // Reached only for a Judgement value outside the three named ones.
  return false;
}

}  // namespace

std::expected<HttpResponse, Failure> judge_status(std::expected<HttpResponse, std::string> outcome,
                                                  Judgement judgement) {
  if (!outcome) return std::unexpected(Failure{FailureKind::Transport, std::move(outcome.error()), {}});
  if (status_fails(outcome->status, judgement)) {
    return std::unexpected(Failure{
        FailureKind::Status, fmt::format("HTTP status {}", status_text(outcome->status)), outcome->status});
  }
  return std::move(*outcome);
}

std::expected<JsonAnswer, Failure> judge_json(std::expected<HttpResponse, std::string> outcome,
                                              Judgement judgement) {
  auto judged = judge_status(std::move(outcome), judgement);
  if (!judged) return std::unexpected(std::move(judged.error()));
  if (!judged->body) return std::unexpected(Failure{FailureKind::Body, judged->body.error(), judged->status});
  // Duplicate keys are not rejected, so a body that repeats a key still parses.
  auto parsed = json::parse_strict(*judged->body, json::ReadOptions{.reject_duplicate_keys = false});
  if (!parsed) {
    return std::unexpected(Failure{
        FailureKind::Body, fmt::format("error decoding response body: {}", parsed.error()), judged->status});
  }
  return JsonAnswer{judged->status, std::move(*parsed)};
}

std::expected<JsonAnswer, Failure> send_json(const HttpClient& client, const HttpRequest& request,
                                             Judgement judgement) {
  return judge_json(client.send(request), judgement);
}

void send_ignored(const HttpClient& client, const HttpRequest& request) {
  (void)client.send(request);
}

}  // namespace mesalo::backend
