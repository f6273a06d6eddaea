/*
 * Reads one text column from the first row of a REST GET on the computers table.
 * fetch_first_row_text is the shared path: it sends the request, checks for a non-empty array and
 * reads the key from the front element, and fetch_computer_id and fetch_tenant_id only supply its
 * address. look_up_computer_id sends the same request as fetch_computer_id but judges the status,
 * so its caller can tell a failed request from an answer with no row.
 */
#include "backend/lookups.hpp"

#include "backend/answers.hpp"
#include "backend/requests.hpp"
#include "backend/url.hpp"

namespace mesalo::backend {

namespace {

// eq percent-encodes the pairing token, so the token cannot add a filter of its own.
std::string computer_id_url(const ServiceSettings& settings, std::string_view pairing_token) {
  return Url::rest(settings.backend_url, "computers").select("id").eq("token", pairing_token).str();
}

}  // namespace

std::optional<std::string> fetch_first_row_text(const HttpClient& client, const ServiceSettings& settings,
                                                std::string_view access_token, std::string url,
                                                std::string_view key) {
  auto answer = send_json(client, build_get_request(settings.api_key, access_token, std::move(url)),
                          Judgement::BodyOnly);
  // With BodyOnly the status is not judged, so an error object fails the array check and gives
  // nothing, the same as an empty array when no row matches.
  if (!answer || !answer->body.is_array() || answer->body.empty()) return std::nullopt;
  // Only the first row is read; any further rows are ignored.
  return json::string_member(answer->body.front(), key);
}

std::optional<std::string> fetch_computer_id(const HttpClient& client, const ServiceSettings& settings,
                                             std::string_view access_token, std::string_view pairing_token) {
  return fetch_first_row_text(client, settings, access_token, computer_id_url(settings, pairing_token), "id");
}

std::expected<std::optional<std::string>, Failure> look_up_computer_id(const HttpClient& client,
                                                                       const ServiceSettings& settings,
                                                                       std::string_view access_token,
                                                                       std::string_view pairing_token) {
  auto answer = send_json(
      client, build_get_request(settings.api_key, access_token, computer_id_url(settings, pairing_token)),
      Judgement::ErrorStatus);
  // The Failure is passed on unchanged, so the caller can try again later.
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A success holding an empty optional: the request worked but no computer has this token, or the
  // body is not an array.
  if (!answer->body.is_array() || answer->body.empty()) return std::optional<std::string>();
  return json::string_member(answer->body.front(), "id");
}

std::optional<std::string> fetch_tenant_id(const HttpClient& client, const ServiceSettings& settings,
                                           std::string_view access_token, std::string_view computer_id) {
  // The computer id is encoded by eq, so "a&b" becomes "id=eq.a%26b".
  auto url = Url::rest(settings.backend_url, "computers").select("tenant_id").eq("id", computer_id);
  return fetch_first_row_text(client, settings, access_token, url.str(), "tenant_id");
}

}  // namespace mesalo::backend
