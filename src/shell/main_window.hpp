#pragma once
// The window "main": a GTK window holding the web view of our page, sized and placed from its
// configuration. Its close button asks `close_requested`, which answers true to keep the
// window (set-up hides it instead). Main thread only.
#include <memory>
#include <string_view>

#include "shell/bridge_calls.hpp"
#include "shell/web_page.hpp"
#include "main/app_context.hpp"
#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace mesalo::shell {

class MainWindow {
 public:
  using CloseRequested = std::function<bool()>;

  MainWindow(const desktop::WindowConfig& config, BridgeCalls& calls, PageSource pages, CloseRequested close_requested);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();
  void hide();
  void unminimize();
  void focus();
  bool visible() const;

  WebPage& page() { return page_; }

 private:
  GtkWidget* window_ = nullptr;
  CloseRequested close_requested_;
  WebPage page_;
};

}  // namespace mesalo::shell
