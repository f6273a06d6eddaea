#pragma once
// Password sign-in with a computer's credential (its e-mail and its pairing token, which is
// also the account's password).
#include <expected>
#include <string>
#include <string_view>

#include "backend/answers.hpp"
#include "support/http_client.hpp"
#include "support/service_settings.hpp"

namespace mesalo::backend {

inline constexpr std::string_view kNoConnection = "Sem conexão com a Mesalo.";
inline constexpr std::string_view kSessionExpired = "Sessão expirada.";
inline constexpr std::string_view kInvalidAnswer = "Resposta inválida da Mesalo.";

// POST "{base}/auth/v1/token?grant_type=password" with `apikey` only and the body
// {"email","password"}.
HttpRequest build_sign_in_request(const ServiceSettings& settings, std::string_view email,
                                  std::string_view password);

// The order loop's sign-in: a transport failure, 400 to 599 and a body that is not JSON are
// the HTTP client's failure; otherwise `access_token` when it is a JSON string, else "".
std::expected<std::string, Failure> sign_in_computer(const HttpClient& client,
                                                     const ServiceSettings& settings, std::string_view email,
                                                     std::string_view password);

// The window commands' sign-in: the token, or "Sem conexão com a Mesalo." (transport),
// "Sessão expirada." (400 to 599) or "Resposta inválida da Mesalo." (body not JSON, or no
// text `access_token`).
std::expected<std::string, std::string> sign_in_agent(const HttpClient& client,
                                                      const ServiceSettings& settings, std::string_view email,
                                                      std::string_view password);

}  // namespace mesalo::backend
