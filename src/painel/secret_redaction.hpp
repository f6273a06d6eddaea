#pragma once
// Takes secrets out of log text before it leaves the computer, as a second guard behind what
// the program logs. One left-to-right pass with bounded look-ahead: time is linear in the
// text's length whatever it holds.
#include <string>
#include <string_view>

namespace mesalo::painel {

// Replaces by "[removido]", never crossing a line end:
// - the value of a key named like a token, password ("senha"), API key, secret or
//   authorization ("token=…", "\"password\":\"…\"", "senha: …"): a quoted value up to its
//   closing quote (the quotes stay), any other value up to the line end, or up to the next "&"
//   after "="; an authorization value keeps its scheme ("Bearer", "Basic");
// - the word after "Bearer ";
// - in a URL ("scheme://…"), the user and password before "@" and everything from "?" on.
std::string redact_secrets(std::string_view text);

}  // namespace mesalo::painel
