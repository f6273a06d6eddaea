#pragma once
// The GTK main loop's thread owns every window, view and tray object. Work from other threads
// (answers of commands that ran on the run time, events, tray changes) is queued onto it.
#include <functional>
#include <future>
#include <type_traits>

namespace mesalo::shell {

// Marks the calling thread as the GUI thread (once, before the main loop runs).
void mark_gui_thread();
bool on_gui_thread();

// Queues `task` to run on the main loop's thread, after what is already queued. Callable from
// any thread, the GUI thread included.
void run_on_gui_thread(std::function<void()> task);

// Runs `task` on the GUI thread and answers its result: at once on the GUI thread, else queued
// and waited for.
template <class F>
std::invoke_result_t<F> run_on_gui_thread_and_wait(F task) {
  if (on_gui_thread()) return task();
  std::packaged_task<std::invoke_result_t<F>()> packaged(std::move(task));
  auto result = packaged.get_future();
  run_on_gui_thread([&packaged] { packaged(); });
  return result.get();
}

}  // namespace mesalo::shell
