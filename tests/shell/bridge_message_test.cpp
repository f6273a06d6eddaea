/*
 * Checks parse_bridge_message, which turns the page's JSON text into an InvokeMessage (cmd and
 * args) or a ListenMessage (event). Malformed or over-deep input is refused with an error prefixed
 * "mensagem inválida da página: ". Also checks bridge_answer's envelope, which carries either ok
 * with a value or an error text, and is_own_page_uri, which accepts only the program's own scheme.
 */
#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

#include "shell/own_page.hpp"

namespace mesalo::shell {
namespace {

TEST(BridgeMessage, InvokeAndListenRead) {
  auto invoke = parse_bridge_message(R"({"kind":"invoke","cmd":"set_prevent_sleep","args":{"enabled":true}})");
  ASSERT_TRUE(invoke);
  // std::get throws if the parse gave the other kind, which fails the test.
  auto& call = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(call.cmd, "set_prevent_sleep");
  EXPECT_EQ(call.args, json::Json::parse(R"({"enabled":true})"));

  // Arguments left out (undefined in the page) are an empty object; others pass as they are,
  // for the command to judge.
  EXPECT_EQ(std::get<InvokeMessage>(*parse_bridge_message(R"({"kind":"invoke","cmd":"app_version"})")).args,
            json::Json::object());
  EXPECT_EQ(std::get<InvokeMessage>(*parse_bridge_message(R"({"kind":"invoke","cmd":"x","args":[1]})")).args,
            json::Json::parse("[1]"));

  auto listen = parse_bridge_message(R"({"kind":"listen","event":"deep-link-pairing"})");
  ASSERT_TRUE(listen);
  EXPECT_EQ(std::get<ListenMessage>(*listen).event, "deep-link-pairing");
}

TEST(BridgeMessage, MalformedMessagesRefused) {
  // Refused inputs are empty text, JSON null, an array, an object missing kind, cmd or event, a
  // non-string cmd, and an unknown kind.
  for (std::string_view bad : {"", "null", "[]", R"({"cmd":"app_version"})", R"({"kind":"invoke"})",
                               R"({"kind":"invoke","cmd":5})", R"({"kind":"listen"})", R"({"kind":"eval"})"}) {
    EXPECT_FALSE(parse_bridge_message(bad)) << bad;
  }
}

TEST(BridgeMessage, DeeplyNestedArgumentsRefusedBeforeAnyCopy) {
  // Handed on, such arguments would be copied and freed by recursion, one level at a time.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto refused = parse_bridge_message(R"({"kind":"invoke","cmd":"x","args":)" + deep + "}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "mensagem inválida da página: JSON nested deeper than 128 levels");
}

TEST(BridgeMessage, AnswerEnvelopeCarriesValueOrErrorText) {
  // A null value is still a success.
  EXPECT_EQ(bridge_answer(json::Json("0.2.7")), R"({"ok":true,"value":"0.2.7"})");
  EXPECT_EQ(bridge_answer(json::Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(bridge_answer(std::unexpected(std::string("Command x not allowed by ACL"))),
            R"({"ok":false,"error":"Command x not allowed by ACL"})");
  // Text that would end a script stays inside a JSON string.
  EXPECT_EQ(bridge_answer(json::Json("</script>\"; alert(1)")), R"x({"ok":true,"value":"</script>\"; alert(1)"})x");
}

TEST(OwnPage, OnlyOurSchemeCounts) {
  struct Case {
    std::string_view uri;
    bool own;
  };
  // The scheme matches regardless of letter case and must be followed by ':' at the very start.
  // Longer schemes beginning with "mesalo" are refused, and so is the name found later in another
  // URI.
  const Case cases[] = {
      {"mesalo://app/", true},          {"MESALO://app/index.html", true}, {"mesalo:app", true},
      {"mesalo-impressao://x", false},  {"mesalox://app/", false},         {"http://127.0.0.1/", false},
      {"about:blank", false},           {"data:text/html,x", false},       {"", false},
      {"mesalo", false},                {"file:///mesalo://", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_page_uri(c.uri), c.own) << c.uri;
}

}  // namespace
}  // namespace mesalo::shell
