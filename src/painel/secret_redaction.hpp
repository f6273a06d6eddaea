#pragma once
// Takes secrets out of log text before it leaves the computer, as a second guard behind what
// the program logs. Each rule below finds its secrets over the whole text on its own, so what
// one takes never hides what another would find, and what they find is replaced together: one
// left-to-right pass a rule with bounded look-ahead, time linear in the text's length whatever
// it holds.
#include <string>
#include <string_view>

namespace mesalo::painel {

// Replaces by "[removido]", never crossing a line end, one mark where what the rules take
// overlaps or touches:
// - the value of a key named like a token, password ("senha"), API key, secret or
//   authorization ("token=…", "\"password\":\"…\"", "senha: …"), wherever the key stands: a
//   quoted value up to its closing quote (the quotes stay), any other value up to the line end,
//   or up to the next "&" after "="; an authorization value keeps its scheme ("Bearer",
//   "Basic"). A name closed by an escaped quote (JSON logged inside a JSON string:
//   \"password\":\"…\") takes a value quoted the same way, up to the next \" that the inner
//   text did not escape. In a URL the separator follows the name at once and the value ends
//   with the URL, or with its query for a key before that; in the URL's host and port only "="
//   separates (";token=…", not "https://token:8443/"). A URL whose "://" stands inside a value
//   taken before it is that value's text, and the keys after that value read as free text;
// - the word after "Bearer " (up to white space or a quote, escaped or not), unless that word
//   is a key word with its value or "Bearer" again, which then take their own rule. A word
//   that only begins like a key keeps its "=" as a token's padding ("Bearer token9Zx== fim"),
//   unless its "Bearer" stands inside a URL or another bearer's word;
// - in a URL ("scheme://…", one inside another's path too), the user and password before "@"
//   and everything from "?" on.
std::string redact_secrets(std::string_view text);

}  // namespace mesalo::painel
