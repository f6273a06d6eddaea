#pragma once
// What the X server knows of a top-level window, read the way a window manager reads it.
#include <chrono>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace mesalo::testing {

struct XWindowFacts {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;  // WM_NORMAL_HINTS
  int screen_width = 0, screen_height = 0;
};

class XServer {
 public:
  XServer();  // the display of $DISPLAY
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool connected() const { return display_ != nullptr; }

  // The first top-level window whose title (WM_NAME) is `title`.
  std::optional<XWindowFacts> find(const std::string& title);
  // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
  void request_close(unsigned long window);
  // How many times the window's contents were drawn again during `period` (its damage reports,
  // each taken as soon as it arrives), or nullopt when the server has no damage extension.
  std::optional<int> count_redraws(unsigned long window, std::chrono::milliseconds period);

 private:
  Display* display_ = nullptr;
};

}  // namespace mesalo::testing
