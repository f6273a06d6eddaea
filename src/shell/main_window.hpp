#pragma once
// The window "main": a GTK window holding the web view of our page, sized and placed from its
// configuration. Its close button asks `close_requested`, which answers true to keep the
// window (set-up hides it instead). A window hidden for `kReleasePageAfter` lets its web view
// go, and with it the page's processes and their memory; showing it again builds the view
// anew and loads the page, which reads its state from the program. Main thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "main/app_context.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/web_page.hpp"

typedef struct _GtkWidget GtkWidget;

namespace mesalo::shell {

class MainWindow {
 public:
  using CloseRequested = std::function<bool()>;

  static constexpr std::chrono::seconds kReleasePageAfter{60};

  MainWindow(const desktop::WindowConfig& config, BridgeCalls& calls, PageSource pages,
             CloseRequested close_requested);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();
  void hide();
  void unminimize();
  void focus();
  bool visible() const;

  // The page's view; nothing while the window is hidden and the view was let go.
  WebPage* page() { return page_.get(); }

 private:
  void build_page();
  // Lets the view go if the window is still hidden (the timer started by `hide` calls it).
  void release_page_if_hidden();

  GtkWidget* window_ = nullptr;
  CloseRequested close_requested_;
  BridgeCalls& calls_;
  PageSource pages_;
  std::unique_ptr<WebPage> page_;
  unsigned release_source_ = 0;  // the pending release's timer
};

}  // namespace mesalo::shell
