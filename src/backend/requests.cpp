/*
 * Builds requests in layers. build_anonymous_request adds apikey, build_request adds the Bearer
 * header on top of it, and the get and patch helpers fix the method. set_json_body and set_prefer
 * then change an already built request and return it so calls can chain.
 */
#include "backend/requests.hpp"

namespace mesalo::backend {

HttpRequest build_anonymous_request(HttpMethod method, std::string_view api_key, std::string url) {
  // The header list starts empty, so apikey is always the first header.
  HttpRequest request{.method = method, .url = std::move(url), .headers = {}, .body = std::nullopt};
  request.add_header("apikey", std::string(api_key));
  return request;
}

HttpRequest build_request(HttpMethod method, std::string_view api_key, std::string_view access_token,
                          std::string url) {
  HttpRequest request = build_anonymous_request(method, api_key, std::move(url));
  // An empty access token still adds the header, as "Bearer " with nothing after it.
  request.add_header("Authorization", "Bearer " + std::string(access_token));
  return request;
}

HttpRequest build_get_request(std::string_view api_key, std::string_view access_token, std::string url) {
  return build_request(HttpMethod::Get, api_key, access_token, std::move(url));
}

HttpRequest build_patch_request(std::string_view api_key, std::string_view access_token, std::string url) {
  return build_request(HttpMethod::Patch, api_key, access_token, std::move(url));
}

HttpRequest& set_json_body(HttpRequest& request, const json::Json& body) {
  request.add_header("Content-Type", "application/json");
  // This replaces any earlier body.
  request.body = json::dump(body);
  return request;
}

HttpRequest& set_prefer(HttpRequest& request, std::string_view value) {
  return request.add_header("Prefer", std::string(value));
}


}  // namespace mesalo::backend
