#pragma once
// What the injected script posts to the program and the envelope of the program's answer.
// The script posts the JSON text of {kind: "invoke", cmd, args} or {kind: "listen", event}
// (a string, never an object for WebKit to copy); the answer is
// {ok: true, value} or {ok: false, error}, which the script turns into a resolved or a
// rejected promise.
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "support/json.hpp"

namespace mesalo::shell {

struct InvokeMessage {
  std::string cmd;
  json::Json args;  // an object unless the page passed something else
};

struct ListenMessage {
  std::string event;
};

using BridgeMessage = std::variant<InvokeMessage, ListenMessage>;

// Reads the JSON text of one posted message. The error says what was wrong with it.
std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text);

// The answer envelope's JSON text.
std::string bridge_answer(const std::expected<json::Json, std::string>& answer);

}  // namespace mesalo::shell
