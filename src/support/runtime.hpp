#pragma once
// The shared run time: a task pool for the loops and commands, and a blocking pool for work
// that waits on devices, printers or the system. Both pools grow a thread when every thread
// is busy (up to their cap) and let idle threads go, so a task that waits for another task
// cannot starve the pool.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace mesalo {

// How long the run time's idle threads wait for work before they go. The loops come back every
// 8 or 10 s, and a pass may be held up to a request's whole minute before it hands out its next
// jobs; twice that minute keeps an idle program on the threads it has instead of starting new
// ones each pass, and still lets a burst's extra threads go two minutes after it.
inline constexpr std::chrono::seconds kIdleThreadLinger{120};

class ElasticPool {
 public:
  // The pool's threads take `thread_name` (15 bytes at most, the kernel's limit) when it is
  // not empty, so a look at the process tells them from the libraries' threads.
  ElasticPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout, std::string thread_name = {});
  ~ElasticPool();  // runs nothing more; waits for the jobs under way to end
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  void post(std::function<void()> job);

  // Threads started since the pool was made, gone ones included.
  std::size_t threads_started() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A started job's outcome. join() waits; wait_until() lets a caller give up at a deadline
// while the job goes on by itself.
template <class R>
class TaskHandle {
 public:
  explicit TaskHandle(std::shared_future<R> future) : future_(std::move(future)) {}

  // The job's result, or "tarefa interrompida" when it ended by an exception.
  std::expected<R, std::string> join() const requires(!std::is_void_v<R>) {
    try {
      return future_.get();
    } catch (...) {
      return std::unexpected(std::string("tarefa interrompida"));
    }
  }
  std::expected<void, std::string> join() const requires(std::is_void_v<R>) {
    try {
      future_.get();
      return {};
    } catch (...) {
      return std::unexpected(std::string("tarefa interrompida"));
    }
  }

  bool wait_until(std::chrono::steady_clock::time_point deadline) const {
    return future_.wait_until(deadline) == std::future_status::ready;
  }
  bool ready() const { return wait_until(std::chrono::steady_clock::time_point::min()); }

 private:
  std::shared_future<R> future_;
};

class Runtime {
 public:
  Runtime(std::size_t max_task_threads = 64, std::size_t max_blocking_threads = 512);

  template <class F>
  auto spawn(F&& f) -> TaskHandle<std::invoke_result_t<F>> {
    return start(tasks_, std::forward<F>(f));
  }
  template <class F>
  auto spawn_blocking(F&& f) -> TaskHandle<std::invoke_result_t<F>> {
    return start(blocking_, std::forward<F>(f));
  }

 private:
  template <class F>
  static auto start(ElasticPool& pool, F&& f) -> TaskHandle<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    std::shared_future<R> future = task->get_future().share();
    pool.post([task] { (*task)(); });
    return TaskHandle<R>(std::move(future));
  }

  // Declared in this order so the blocking pool outlives the tasks that wait on it.
  ElasticPool blocking_;
  ElasticPool tasks_;
};

// The process's run time, created on first use.
Runtime& shared_runtime();

}  // namespace mesalo
