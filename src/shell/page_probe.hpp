#pragma once
// A test hook: when MESALO_PAGE_PROBE names a file, a small script runs in the page beside the
// bridge and appends what it saw, one JSON object a line, to that file: the page's address,
// the answer of app_version and of a refused name through window.__MESALO__.core.invoke,
// whether a new window and a navigation to another scheme were refused, and every
// "deep-link-pairing" event. When MESALO_PAGE_SCRIPT also names a file, that file's script
// runs instead, and reports through window.webkit.messageHandlers.mesaloProbe.postMessage the
// same way. Without MESALO_PAGE_PROBE nothing of this exists, and a program built without
// MESALO_TEST_HOOKS has none of it.
#include <memory>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace mesalo::shell {

class PageProbe {
 public:
  static std::unique_ptr<PageProbe> from_environment(WebKitUserContentManager* content);
  virtual ~PageProbe() = default;
};

}  // namespace mesalo::shell
