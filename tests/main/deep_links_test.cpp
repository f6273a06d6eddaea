/*
 * Tests turning pairing links into codes and delivering those codes to the page.
 * pairing_code_from_link and deep_link_from_args are pure functions checked against tables of
 * inputs. The other tests build a DesktopApp on a RecordingDesktop's ports and read back what the
 * app did. Each app call appears in the journal as an "emit ..." or "window.*" entry, and emitted
 * events are also listed as (name, payload) pairs. A code is emitted only after the page listens
 * for "deep-link-pairing"; until then the newest code waits.
 */
#include "main/deep_links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_desktop.hpp"

namespace mesalo::desktop {
namespace {

using ::testing::ElementsAre;
using Events = std::vector<std::pair<std::string, std::string>>;

// A nullopt code means the link carries no code. The table covers percent-decoding with "+" read
// as a space, the first of repeated tokens winning, empty values, an encoded key name, a fragment
// that ends or hides the query, the exact key "token", and other schemes or malformed links.
TEST(PairingCodeFromLink, DecodesTheFirstTokenOfOurSchemeOnly) {
  struct Case {
    std::string url;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"mesalo-impressao://parear?token=ABC123", "ABC123"},
      {"mesalo-impressao://parear?x=1&token=A%20b%2Bc+d", "A b+c d"},
      {"mesalo-impressao://parear?token=%C3%A7%C3%A3o", "ção"},
      {"mesalo-impressao://parear?token=first&token=second", "first"},
      {"mesalo-impressao://parear?token=", ""},
      {"mesalo-impressao://parear?token", ""},
      {"mesalo-impressao://parear?token=%20%20Ab+", "  Ab "},  // no trimming
      {"MESALO-IMPRESSAO://parear?token=up", "up"},            // schemes are read in lower case
      {"mesalo-impressao://parear?tok%65n=enc", "enc"},
      {"mesalo-impressao://parear?token=a#token=b", "a"},
      {"mesalo-impressao://parear#?token=hidden", std::nullopt},
      {"mesalo-impressao://parear?Token=abc", std::nullopt},
      {"mesalo-impressao://parear?tokens=abc", std::nullopt},
      {"mesalo-impressao://parear", std::nullopt},
      {"https://mesalo.example/parear?token=abc", std::nullopt},
      {"mesalo://parear?token=abc", std::nullopt},
      {"/parear?token=abc", std::nullopt},
      {"mesalo-impressao://par ear?token=abc", std::nullopt},
  };
  // The URL is streamed into the failure message so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(pairing_code_from_link(c.url), c.code) << c.url;
}

// A link is returned only when there are exactly two arguments and the second uses the scheme. An
// empty list, a repeated link, another scheme and a flag all give nullopt.
TEST(DeepLinkFromArgs, ExactlyOneLinkOfOurSchemeAfterTheProgram) {
  const std::string link = "mesalo-impressao://parear?token=X";
  EXPECT_EQ(deep_link_from_args({"/usr/bin/mesalo-impressao", link}), link);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/mesalo-impressao"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/mesalo-impressao", link, link}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/mesalo-impressao", "https://x.test/?token=X"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/mesalo-impressao", "--demo"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({}), std::nullopt);
}

// The app is built on the desktop's ports, so its window calls and emits land in this desktop's
// journal.
class DeepLinks : public ::testing::Test {
 protected:
  testing::RecordingDesktop desktop;
  DesktopApp app{desktop.ports()};
};

// The page listens first, so the code is emitted at once. "%2F" decodes to "/", and the emit is
// journalled before the window is shown and focused.
TEST_F(DeepLinks, ALinkWithACodeReachesTheListeningPageAndBringsTheWindowForward) {
  app.page_listens("deep-link-pairing");
  handle_deep_link(app, "mesalo-impressao://parear?token=AB%2FCD");
  EXPECT_THAT(desktop.journal(),
              ElementsAre("emit deep-link-pairing \"AB/CD\"", "window.show", "window.focus"));
}

TEST_F(DeepLinks, LinksWithoutACodeTouchNothing) {
  app.page_listens("deep-link-pairing");
  handle_deep_link(app, "mesalo-impressao://parear");
  handle_deep_link(app, "https://mesalo.example/?token=abc");
  EXPECT_THAT(desktop.journal(), ElementsAre());
}

// Both links arrive before any listener, and only the latest code is kept. Listening for a
// different event name does not release it.
TEST_F(DeepLinks, ACodeIsHeldUntilThePageListensForPairingLinks) {
  handle_deep_link(app, "mesalo-impressao://parear?token=first");
  handle_deep_link(app, "mesalo-impressao://parear?token=latest");
  app.page_listens("teste-painel");
  EXPECT_EQ(desktop.events(), Events{});
  app.page_listens("deep-link-pairing");
  EXPECT_EQ(desktop.events(), (Events{{"deep-link-pairing", "\"latest\""}}));
  // Delivered once; later links go straight to the page.
  app.page_listens("deep-link-pairing");
  handle_deep_link(app, "mesalo-impressao://parear?token=next");
  EXPECT_EQ(desktop.events(),
            (Events{{"deep-link-pairing", "\"latest\""}, {"deep-link-pairing", "\"next\""}}));

  // A page that went away (its process ended, or the view was released) hears nothing: a link
  // meanwhile waits for the page loaded after it.
  app.page_unloaded();
  handle_deep_link(app, "mesalo-impressao://parear?token=while-gone");
  app.page_listens("teste-painel");
  // The count stays at 2 because only "teste-painel" was listened for after the unload.
  EXPECT_EQ(desktop.events().size(), 2u);
  app.page_listens("deep-link-pairing");
  EXPECT_EQ(desktop.events().back(), (Events::value_type{"deep-link-pairing", "\"while-gone\""}));
}

// A valid payload is a JSON array of link strings, optionally followed by whitespace. A stray
// element, a bare string, an object, trailing text or an empty payload emits nothing, not even the
// valid links listed before the bad entry.
TEST_F(DeepLinks, AnnouncementPayloads) {
  app.page_listens("deep-link-pairing");
  struct Case {
    std::string payload;
    Events events;
  };
  const Case cases[] = {
      {R"(["mesalo-impressao://p?token=a","mesalo-impressao://p?token=b"])",
       {{"deep-link-pairing", "\"a\""}, {"deep-link-pairing", "\"b\""}}},
      {"[\"mesalo-impressao://p?token=a\"] \t\r\n", {{"deep-link-pairing", "\"a\""}}},
      {R"(["mesalo-impressao://p?token=a","not a url"])", {}},
      {R"(["mesalo-impressao://p?token=a",5])", {}},
      {R"("mesalo-impressao://p?token=a")", {}},
      {R"({"url":"mesalo-impressao://p?token=a"})", {}},
      {R"(["mesalo-impressao://p?token=a"] x)", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // A new desktop and app for each case keep events from earlier cases out of the comparison;
    // the fixture's app is unused here.
    testing::RecordingDesktop fresh;
    DesktopApp listening(fresh.ports());
    listening.page_listens("deep-link-pairing");
    on_deep_link_urls(listening, c.payload);
    EXPECT_EQ(fresh.events(), c.events) << c.payload;
  }
}

// A second start always shows, unminimizes and focuses the window. When it carries a link, the
// journal entries of handle_deep_link come first.
TEST_F(DeepLinks, SecondStarts) {
  app.page_listens("deep-link-pairing");
  on_second_instance(app, {"/usr/bin/mesalo-impressao"});
  EXPECT_THAT(desktop.journal(), ElementsAre("window.show", "window.unminimize", "window.focus"));

  desktop.clear_journal();
  on_second_instance(app, {"/usr/bin/mesalo-impressao", "mesalo-impressao://parear?token=Z9"});
  EXPECT_THAT(desktop.journal(), ElementsAre("emit deep-link-pairing \"Z9\"", "window.show", "window.focus",
                                             "window.show", "window.unminimize", "window.focus"));

  desktop.clear_journal();
  on_second_instance(app, {"/usr/bin/mesalo-impressao", "mesalo-impressao://parear"});
  // Neither a link without a code nor a link followed by an extra argument emits anything; only
  // the window sequence is left.
  on_second_instance(app, {"/usr/bin/mesalo-impressao", "mesalo-impressao://p?token=a", "x"});
  EXPECT_THAT(desktop.journal(), ElementsAre("window.show", "window.unminimize", "window.focus",
                                             "window.show", "window.unminimize", "window.focus"));
}

}  // namespace
}  // namespace mesalo::desktop
