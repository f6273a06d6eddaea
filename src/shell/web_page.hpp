#pragma once
// The web view of the main window: our own page served from inside the program under the
// scheme "mesalo", the injected bridge window.__MESALO__, and the safety rules: the bridge
// answers only while the view shows our page (the script is injected into the top frame
// only), every navigation to another scheme and every new window is refused.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/bridge_calls.hpp"

typedef struct _GtkWidget GtkWidget;

namespace mesalo::shell {

// The stored page answering a path of our address space (nothing: not found).
using PageSource = std::function<std::optional<std::string_view>(std::string_view path)>;

class WebPage {
 public:
  WebPage(BridgeCalls& calls, PageSource pages);
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  GtkWidget* widget() const;

  // Starts loading mesalo://app/.
  void load();

  // Delivers an event to the page's listeners: the payload travels as a call argument (JSON
  // text parsed by the page), never as script text. Main thread only.
  void emit(std::string_view event, const json::Json& payload);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mesalo::shell
