/*
 * Parses the JSON text that the page posts into an invoke or listen message, and turns a command's
 * result or error into the answer envelope's JSON text.
 */
#include "shell/bridge_message.hpp"

namespace mesalo::shell {

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text) {
  auto parsed = json::parse_strict(json_text);
  if (!parsed) return std::unexpected("mensagem inválida da página: " + parsed.error());
  const json::Json& message = *parsed;
  if (!message.is_object()) return std::unexpected(std::string("mensagem inválida da página"));
  auto kind = json::string_member(message, "kind");
  // A missing or non-string `kind` gives an empty optional, which matches neither branch and falls
  // through to the unknown-kind error.
  if (kind == "invoke") {
    auto cmd = json::string_member(message, "cmd");
    if (!cmd) return std::unexpected(std::string("mensagem inválida da página: falta `cmd`"));
    const json::Json* args = json::member(message, "args");
    // Missing `args` becomes an empty object. Args that are present are kept whatever their JSON
    // type.
    return InvokeMessage{*cmd, args ? *args : json::Json::object()};
  }
  if (kind == "listen") {
    auto event = json::string_member(message, "event");
    if (!event) return std::unexpected(std::string("mensagem inválida da página: falta `event`"));
    return ListenMessage{*event};
  }
  return std::unexpected(std::string("mensagem inválida da página: `kind` desconhecido"));
}

std::string bridge_answer(const std::expected<json::Json, std::string>& answer) {
  json::Json envelope = json::Json::object();
  // Success carries `value` and failure carries `error`. `ok` tells the script which one is
  // present.
  if (answer) {
    envelope["ok"] = true;
    envelope["value"] = *answer;
  } else {
    envelope["ok"] = false;
    envelope["error"] = answer.error();
  }
  return json::dump(envelope);
}

}  // namespace mesalo::shell
