#pragma once
// The ways a backend answer is judged. Each request names one:
//   error status   – a transport failure fails; 400 to 599 fails; the body must be JSON.
//   success status – a transport failure fails; a status outside 200 to 299 fails; the body
//                    must be JSON.
//   body only      – a transport failure fails; the status is not looked at; the body must be
//                    JSON and its shape decides.
//   ignored        – sent and awaited; answer and failure dropped.
// A body that could not be read to its end counts as a body failure wherever a body is read.
#include <expected>
#include <optional>
#include <string>

#include "support/http_client.hpp"
#include "support/json.hpp"

namespace mesalo::backend {

enum class Judgement { ErrorStatus, SuccessStatus, BodyOnly };

enum class FailureKind { Transport, Status, Body };

struct Failure {
  FailureKind kind = FailureKind::Transport;
  // The HTTP client's description; never holds the URL, a header or a request body.
  std::string message;
  // The answer's status, for Status failures and for Body failures after a status came.
  std::optional<int> status;
};

struct JsonAnswer {
  int status = 0;
  json::Json body;
};

// Judges a sent request's outcome and reads its body as JSON. The outcome is taken over, so
// the answer's body is never copied on its way to the reader.
std::expected<JsonAnswer, Failure> judge_json(std::expected<HttpResponse, std::string> outcome,
                                              Judgement judgement);
// Judges only the transport and the status; the body is not read.
std::expected<HttpResponse, Failure> judge_status(std::expected<HttpResponse, std::string> outcome,
                                                  Judgement judgement);

std::expected<JsonAnswer, Failure> send_json(const HttpClient& client, const HttpRequest& request,
                                             Judgement judgement);
// The "ignored" way: sends, waits for the end, drops everything.
void send_ignored(const HttpClient& client, const HttpRequest& request);

}  // namespace mesalo::backend
