/*
 * Test hooks only: when the environment asks for it, a user script and a script-message handler
 * are installed on the page's content manager. The handler appends each report as one JSON line to
 * a file. from_environment picks the built-in script or a script file, and the FileProbe it
 * returns keeps the output path.
 */
#include "shell/page_probe.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace mesalo::shell {

#ifdef MESALO_TEST_HOOKS

namespace {

// Runs only in the top frame and only where the bridge exists, waits for the page to load, and
// reports. It then tries to leave for another scheme and, 1.5 s later, reports where the page
// still is.
constexpr const char* kProbeScript = R"js(
(() => {
  if (window.top !== window || !window.__MESALO__) return;
  const report = (record) => window.webkit.messageHandlers.mesaloProbe.postMessage(record);
  window.__MESALO__.event.listen('deep-link-pairing', (e) => report({event: e.event, payload: e.payload}));
  const run = async () => {
    const seen = {href: location.href};
    try { seen.version = await window.__MESALO__.core.invoke('app_version'); }
    catch (error) { seen.version_error = error; }
    try { seen.wrong_case = await window.__MESALO__.core.invoke('App_Version'); }
    catch (error) { seen.wrong_case_error = error; }
    seen.new_window_refused = window.open('mesalo://app/other') === null;
    report(seen);
    location.href = 'http://127.0.0.1:65000/elsewhere';
    setTimeout(() => report({after_navigation: location.href}), 1500);
  };
  if (document.readyState === 'complete') run();
  else window.addEventListener('load', run, {once: true});
})();
)js";

class FileProbe : public PageProbe {
 public:
  FileProbe(WebKitUserContentManager* content, std::string path, const std::string& source)
      : path_(std::move(path)) {
    // Injected at document start in the top frame, so it is in place on every load before the
    // page's own content runs.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::mesaloProbe", G_CALLBACK(on_report), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "mesaloProbe", nullptr);
  }

 private:
  static gboolean on_report(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* self = static_cast<FileProbe*>(data);
    char* text = jsc_value_to_json(value, 0);
    // Opened and closed for each report, appending, so reports pile up across loads; a report
    // whose file cannot be opened is dropped.
    if (FILE* file = std::fopen(self->path_.c_str(), "a")) {
      std::fprintf(file, "%s\n", text ? text : "null");
      std::fclose(file);
    }
    g_free(text);
    // Every message is answered with null, so the page's postMessage call settles.
    JSCValue* done = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, done);
    g_object_unref(done);
    return TRUE;
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<PageProbe> PageProbe::from_environment(WebKitUserContentManager* content) {
  const char* path = std::getenv("MESALO_PAGE_PROBE");
  // An unset or empty variable means no probe.
  if (path == nullptr || *path == '\0') return nullptr;
  std::string source = kProbeScript;
  if (const char* script = std::getenv("MESALO_PAGE_SCRIPT"); script != nullptr && *script != '\0') {
    std::ifstream file(script);
    // An unreadable script file gives no probe at all, not the built-in script.
    if (!file) return nullptr;
    std::ostringstream text;
    text << file.rdbuf();
    source = text.str();
  }
  return std::make_unique<FileProbe>(content, path, source);
}

#else

// A program built without test hooks reads neither variable.
std::unique_ptr<PageProbe> PageProbe::from_environment(WebKitUserContentManager*) {
  return nullptr;
}

#endif

}  // namespace mesalo::shell
