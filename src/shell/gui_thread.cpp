/*
 * Records which thread is the GUI thread and queues work onto the GLib main loop. Each task is
 * boxed on the heap as a one-shot idle source, and its destroy notify frees it.
 */
#include "shell/gui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>
#include <utility>

namespace mesalo::shell {
namespace {
// A default id matches no running thread, so on_gui_thread answers false everywhere until
// mark_gui_thread runs.
std::atomic<std::thread::id> gui_thread_id{};
}

void mark_gui_thread() { gui_thread_id.store(std::this_thread::get_id()); }

bool on_gui_thread() { return gui_thread_id.load() == std::this_thread::get_id(); }

void run_on_gui_thread(std::function<void()> task) {
  auto* queued = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace mesalo::shell
