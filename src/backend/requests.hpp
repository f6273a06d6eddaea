#pragma once
// How every backend request is built: the publishable key in `apikey` on every request, the
// access token as "Bearer {}" on every request made with a session, a JSON body always with
// the JSON content type (the REST interface reads a body without it as a form and refuses it).
#include <string>
#include <string_view>

#include "support/http_client.hpp"
#include "support/json.hpp"

namespace mesalo::backend {

// The text a time-stamp column is set to; the backend stores its own current time.
inline constexpr std::string_view kNow = "now";

inline constexpr std::string_view kPreferReturnRepresentation = "return=representation";

// A request with `apikey` only (the sign-in, the pairing-code procedures).
HttpRequest build_anonymous_request(HttpMethod method, std::string_view api_key, std::string url);

// A request with `apikey` and then `Authorization: Bearer {access_token}`, exactly those two.
HttpRequest build_request(HttpMethod method, std::string_view api_key, std::string_view access_token,
                          std::string url);
HttpRequest build_get_request(std::string_view api_key, std::string_view access_token, std::string url);
HttpRequest build_patch_request(std::string_view api_key, std::string_view access_token, std::string url);

// Sets the compact JSON text as the body and adds `Content-Type: application/json`.
HttpRequest& set_json_body(HttpRequest& request, const json::Json& body);
// `Prefer: {value}`.
HttpRequest& set_prefer(HttpRequest& request, std::string_view value);

}  // namespace mesalo::backend
