/*
 * Builds the password sign-in POST and sends it for two callers that differ only in how they
 * report trouble. sign_in_computer passes the Failure on and turns a missing token into "".
 * sign_in_agent maps each FailureKind, or a missing token, to one of three fixed sentences for the
 * window.
 */
#include "backend/sign_in.hpp"

#include "backend/requests.hpp"
#include "backend/url.hpp"

namespace mesalo::backend {

HttpRequest build_sign_in_request(const ServiceSettings& settings, std::string_view email,
                                  std::string_view password) {
  // There is no session yet, so only apikey is sent; the address already carries
  // grant_type=password.
  HttpRequest request = build_anonymous_request(HttpMethod::Post, settings.api_key,
                                                Url::password_sign_in(settings.backend_url));
  json::Json body = json::Json::object();
  body["email"] = email;
  body["password"] = password;
  return set_json_body(request, body);
}

std::expected<std::string, Failure> sign_in_computer(const HttpClient& client,
                                                     const ServiceSettings& settings, std::string_view email,
                                                     std::string_view password) {
  // ErrorStatus makes a status from 400 to 599 a Failure instead of a body to read.
  auto answer = send_json(client, build_sign_in_request(settings, email, password), Judgement::ErrorStatus);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A success without a text access_token, such as {}, gives "" rather than an error.
  return json::string_member(answer->body, "access_token").value_or("");
}

std::expected<std::string, std::string> sign_in_agent(const HttpClient& client,
                                                      const ServiceSettings& settings, std::string_view email,
                                                      std::string_view password) {
  auto answer = send_json(client, build_sign_in_request(settings, email, password), Judgement::ErrorStatus);
  if (!answer) {
    // A wrong password answers with a status, so it is reported as "Sessão expirada." too.
    switch (answer.error().kind) {
      case FailureKind::Transport:
        return std::unexpected(std::string(kNoConnection));
      case FailureKind::Status:
        return std::unexpected(std::string(kSessionExpired));
      case FailureKind::Body:
        return std::unexpected(std::string(kInvalidAnswer));
    }
  }
  auto token = json::string_member(answer->body, "access_token");
  // For example, a JSON body whose access_token is a number gives kInvalidAnswer.
  if (!token) return std::unexpected(std::string(kInvalidAnswer));
  return *token;
}

}  // namespace mesalo::backend
