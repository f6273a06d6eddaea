/*
 * Opens one connection to the X display in $DISPLAY and answers tests' questions about top-level
 * windows through it. find reads the first child of the root window whose WM_NAME equals the
 * title: its geometry, map state, screen size and min/max size hints. request_close sends a
 * WM_DELETE_WINDOW client message, and count_redraws counts damage events on a window for a set
 * time. The error handler set on construction applies to the whole process and is not removed by
 * the destructor.
 */
#include "x_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <thread>

namespace mesalo::testing {
namespace {

// A window listed a moment ago may be gone when it is read (a program that just ended): such a
// read fails and is skipped instead of ending the test process, Xlib's default.
int skip_failed_reads(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The handler covers every Xlib connection in the process, not just display_.
XServer::XServer() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(skip_failed_reads); }

XServer::~XServer() {
  if (display_) XCloseDisplay(display_);
}

std::optional<XWindowFacts> XServer::find(const std::string& title) {
  if (!display_) return std::nullopt;
  Window root = DefaultRootWindow(display_);
  Window root_out = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<XWindowFacts> found;
  // Only the root's direct children are searched; a failed query gives nothing.
  if (!XQueryTree(display_, root, &root_out, &parent, &children, &count)) return std::nullopt;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    // Windows without a name are skipped. Each fetched name is freed either where a failed
    // attribute read skips it or after the comparison.
    if (XFetchName(display_, children[i], &name) && name) {
      if (title == name) {
        XWindowAttributes attributes{};
        // The window went away after the listing; the remaining children are still searched.
        if (!XGetWindowAttributes(display_, children[i], &attributes)) {
          XFree(name);
          continue;
        }
        XWindowFacts facts;
        facts.id = children[i];
        facts.x = attributes.x;
        facts.y = attributes.y;
        facts.width = attributes.width;
        facts.height = attributes.height;
        // The window counts as viewable only when it and all of its ancestors are mapped.
        facts.viewable = attributes.map_state == IsViewable;
        facts.screen_width = DisplayWidth(display_, DefaultScreen(display_));
        facts.screen_height = DisplayHeight(display_, DefaultScreen(display_));
        XSizeHints hints{};
        long supplied = 0;
        // Size fields are copied only when their flag is set, so 0 means the hint was not
        // supplied.
        if (XGetWMNormalHints(display_, children[i], &hints, &supplied)) {
          if (hints.flags & PMinSize) {
            facts.min_width = hints.min_width;
            facts.min_height = hints.min_height;
          }
          if (hints.flags & PMaxSize) {
            facts.max_width = hints.max_width;
            facts.max_height = hints.max_height;
          }
        }
        found = facts;
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

void XServer::request_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  // Format 32, with the protocol atom in l[0] and a timestamp in l[1], is the WM_PROTOCOLS message
  // layout.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // No event mask sends the event to the client that created the window; the flush sends it now
  // rather than at the next request.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

std::optional<int> XServer::count_redraws(unsigned long window, std::chrono::milliseconds period) {
  int event_base = 0, error_base = 0;
  if (!display_ || !XDamageQueryExtension(display_, &event_base, &error_base)) return std::nullopt;
  // NonEmpty reports only the change from undamaged to damaged; subtracting after each report
  // re-arms it. A count is therefore one burst of drawing, not one per rectangle. The sync makes
  // the damage object exist before timing starts.
  Damage damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
  XSync(display_, False);
  int redraws = 0;
  auto end = std::chrono::steady_clock::now() + period;
  // Polls every 20 ms; other events are discarded, and reports arriving after the period are not
  // counted.
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(display_) > 0) {
      XEvent event{};
      XNextEvent(display_, &event);
      if (event.type == event_base + XDamageNotify) {
        ++redraws;
        XDamageSubtract(display_, damage, None, None);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Destroys the damage object and syncs so the server has removed it before returning.
  XDamageDestroy(display_, damage);
  XSync(display_, False);
  return redraws;
}

}  // namespace mesalo::testing
