/*
 * Posts this computer's pairing token, the OS name and the app version to the heartbeat_computer
 * RPC, then reads the answer to learn whether the pairing still holds; a failed send, an empty
 * body or an unparsable body all count as still paired.
 */
#include "print_bridge/heartbeat.hpp"

#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "config/app_identity.hpp"

namespace mesalo::print_bridge {

bool send_heartbeat(const HttpClient& client, const ServiceSettings& settings,
                    std::string_view pairing_token) {
  HttpRequest request = backend::build_request(HttpMethod::Post, settings.api_key, settings.api_key,
                                               backend::Url::rpc(settings.backend_url, "heartbeat_computer"));
  json::Json body = json::Json::object();
  body["p_token"] = pairing_token;
  body["p_os"] = "windows";
  body["p_app_version"] = app_identity::version;
  backend::set_json_body(request, body);

  auto outcome = client.send(request);
  if (!outcome || !outcome->body) return true;
  auto answer = json::parse_lenient(*outcome->body);
  if (!answer) return true;
  const json::Json* ok = json::member(*answer, "ok");
  // Only an explicit boolean false disables the pairing: {"ok":false} gives false, while
  // {"ok":"no"} or an answer with no ok gives true.
  return !(ok && ok->is_boolean() && !ok->get<bool>());
}

}  // namespace mesalo::print_bridge
