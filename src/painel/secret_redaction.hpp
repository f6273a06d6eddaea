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
//   after "="; an authorization value keeps its scheme ("Bearer", "Basic"). A name closed by an
//   escaped quote (JSON logged inside a JSON string: \"password\":\"…\") takes a value quoted
//   the same way, up to the next \" that the inner text did not escape;
// - the word after "Bearer ", unless that word is a key word with its value or "Bearer" again,
//   which then take their own rule;
// - in a URL ("scheme://…"), the user and password before "@" and everything from "?" on; in
//   its path, ";" parameters and fragment, a key's value as above, ending with the URL.
std::string redact_secrets(std::string_view text);

}  // namespace mesalo::painel
