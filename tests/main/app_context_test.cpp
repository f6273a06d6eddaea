/*
 * Tests the context the application builds at start and the permission check that page calls pass.
 * The first test pins identity, window sizes and limits, and the settings of the deep-link and
 * updater services. The second traces how look_up_page maps request paths, including encoded and
 * malformed ones, onto a page table. The last three fix which command names and which caller
 * origins check_call_permission accepts, and the exact refusal text.
 */
#include "main/app_context.hpp"

#include <gtest/gtest.h>

#include "main/permissions.hpp"

namespace mesalo::desktop {
namespace {

TEST(AppContext, IdentityWindowAndServiceSettings) {
  // The endpoint given here must come back as the updater's only endpoint.
  const AppContext context =
      build_app_context({{"/index.html", "<html></html>"}}, "https://127.0.0.1:9/latest.json");
  EXPECT_EQ(context.identifier, "com.mesalo.desktop");
  EXPECT_EQ(context.package.name, "Mesalo");
  EXPECT_EQ(context.package.version_text(), "0.2.7");
  const WindowConfig& window = context.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Mesalo");
  EXPECT_EQ(window.url, "/");
  // The starting size of 520 × 660 lies inside the minimum of 460 × 560 and the maximum of 640 ×
  // 900.
  EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(520, 660));
  EXPECT_EQ(std::make_pair(window.min_width, window.min_height), std::make_pair(460, 560));
  EXPECT_EQ(std::make_pair(window.max_width, window.max_height), std::make_pair(640, 900));
  EXPECT_TRUE(window.center);
  EXPECT_EQ(json::dump(context.service_settings["deep-link"]),
            R"({"desktop":{"schemes":["mesalo-impressao"]}})");
  EXPECT_EQ(json::dump(context.service_settings["updater"]["endpoints"]),
            R"(["https://127.0.0.1:9/latest.json"])");
  // Exactly two services, so adding one means updating this count.
  EXPECT_EQ(context.service_settings.size(), 2u);
}

TEST(PageLookUp, EveryPathFindsAPage) {
  const PageTable pages{{"/index.html", "PAGE"},
                        {"/sobre.html", "SOBRE"},
                        {"/docs/index.html", "DOCS"},
                        {"/a b.html", "BLANK"},
                        {"/logo.svg", "LOGO"}};
  struct Case {
    std::string path;
    std::string page;
  };
  // A path without an extension tries ".html" ("/sobre" gives SOBRE), and a directory tries its
  // index ("/docs" gives DOCS). Escapes are decoded first ("/%73obre" is "/sobre"). Unknown paths,
  // doubled slashes and "..", even when encoded, fall back to the root page.
  const Case cases[] = {
      {"/", "PAGE"},         {"", "PAGE"},          {"/index.html", "PAGE"},  {"/index", "PAGE"},
      {"/sobre", "SOBRE"},   {"/sobre/", "SOBRE"},  {"/sobre.html", "SOBRE"}, {"/docs", "DOCS"},
      {"/docs/", "DOCS"},    {"/logo.svg", "LOGO"}, {"/a%20b", "BLANK"},      {"/%73obre", "SOBRE"},
      {"/nada", "PAGE"},     {"/nada.png", "PAGE"}, {"/sobre//", "PAGE"},     {"/../index.html", "PAGE"},
      {"/%2e%2e/x", "PAGE"},
  };
  for (const auto& c : cases) EXPECT_EQ(look_up_page(pages, c.path), c.page) << c.path;
  // An empty table has no page to fall back to.
  EXPECT_EQ(look_up_page({}, "/"), std::nullopt);
}

TEST(Permissions, TheMainPageMayCallItsOwnCommandsAndTheGrantedServices) {
  const CallOrigin main_page{.window_label = "main", .webview_label = "main", .local = true};
  for (std::string_view name : own_command_names())
    EXPECT_TRUE(check_call_permission(name, main_page)) << name;
  // Granted plugin commands are exact names: the window title may be read, but it may not be set
  // (see the refused list below).
  for (const char* name : {"plugin:event|listen", "plugin:event|unlisten", "plugin:deep-link|get_current",
                           "plugin:notification|notify", "plugin:opener|open_url", "plugin:updater|check",
                           "plugin:window|title", "plugin:app|version"})
    EXPECT_TRUE(check_call_permission(name, main_page)) << name;
}

TEST(Permissions, EverythingElseIsRefusedWithItsNameAsSent) {
  const CallOrigin main_page{.window_label = "main", .webview_label = "main", .local = true};
  // Matching is exact: letter case, a trailing blank, an extra "|x" or a missing "plugin:" prefix
  // are all refused. The text repeats the name as sent, even an empty one.
  for (const char* name :
       {"Get_Status", "get_status ", "unknown", "", "plugin:autostart|enable", "plugin:autostart|disable",
        "plugin:autostart|is_enabled", "plugin:window|set_title", "plugin:window|show", "plugin:window|hide",
        "plugin:window|close", "plugin:opener|open_path", "plugin:deep-link|register",
        "plugin:webview|create_webview", "plugin:Event|listen", "plugin:event|listen|x", "event|listen"}) {
    const auto refused = check_call_permission(name, main_page);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), std::string("Command ") + name + " not allowed by ACL");
  }
}

TEST(Permissions, OnlyTheLocalPageOfTheMainWindow) {
  // The window label must be exactly "main", with no case folding or pattern, and the page must be
  // local; failing either refuses even commands granted to the main page.
  const CallOrigin cases[] = {
      {.window_label = "other", .webview_label = "main", .local = true},
      {.window_label = "Main", .webview_label = "main", .local = true},
      {.window_label = "main*", .webview_label = "main", .local = true},
      {.window_label = "main", .webview_label = "main", .local = false},
  };
  for (const auto& origin : cases) {
    EXPECT_EQ(check_call_permission("get_status", origin),
              std::unexpected(std::string("Command get_status not allowed by ACL")))
        << origin.window_label << " " << origin.local;
    EXPECT_FALSE(check_call_permission("plugin:event|listen", origin));
  }
}

}  // namespace
}  // namespace mesalo::desktop
