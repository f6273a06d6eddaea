/*
 * Polls one dashboard table with a GET through the shared back-off of its key. A muted key sends
 * nothing, a status outside 2xx mutes the key, and only an array body becomes rows.
 */
#include "painel/guarded_poll.hpp"

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "painel/backoff.hpp"

namespace mesalo::painel {

PollRows poll_guarded(const HttpClient& client, const ServiceSettings& settings,
                      std::string_view access_token, std::string_view key, std::string url,
                      std::chrono::steady_clock::time_point now) {
  PollRows result;
  if (is_painel_query_muted(key, now)) return result;
  auto sent = client.send(backend::build_get_request(settings.api_key, access_token, std::move(url)));
  if (!sent) {
    result.transport_error = sent.error();
    return result;
  }
  // Only a real answer with a non-2xx status mutes the key. A transport failure returns its text
  // and leaves the key unmuted.
  if (sent->status < 200 || sent->status > 299) {
    mute_painel_query(key, sent->status, now);
    return result;
  }
  auto answer = backend::judge_json(sent, backend::Judgement::SuccessStatus);
  if (answer && answer->body.is_array()) result.rows = std::move(answer->body);
  return result;
}

}  // namespace mesalo::painel
