/*
 * Runs posted jobs on detached threads that come and go with demand, up to a limit per pool. post
 * queues a job and starts a thread only when the queue outnumbers the idle threads and the limit
 * allows; otherwise it wakes one waiting thread. Each thread holds a shared_ptr to State, so the
 * state outlives the pool object until the last thread leaves. A thread left without work for
 * idle_timeout ends itself, and the destructor drops queued jobs and waits for every thread to
 * end.
 */
#include "support/runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace mesalo {

struct ElasticPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable all_gone;
  std::deque<std::function<void()>> queue;
  // Threads alive now; post raises it before starting a thread, and a thread lowers it as it ends.
  std::size_t threads = 0;
  // Every thread ever started; it never decreases.
  std::size_t started = 0;
  // Threads waiting for a job, which post compares with the queue length.
  std::size_t idle = 0;
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;
  std::string thread_name;
  bool stopping = false;

  State(std::size_t max, std::chrono::milliseconds timeout, std::string name)
      : max_threads(max), idle_timeout(timeout), thread_name(std::move(name)) {}

  static void work(const std::shared_ptr<State>& self) {
    if (!self->thread_name.empty()) (void)pthread_setname_np(pthread_self(), self->thread_name.c_str());
    std::unique_lock lock(self->mutex);
    for (;;) {
      ++self->idle;
      bool got = self->wake.wait_for(lock, self->idle_timeout,
                                     [&] { return self->stopping || !self->queue.empty(); });
      --self->idle;
      // A wait that times out with an empty queue ends the thread, and so does stopping, even with
      // jobs queued.
      if (self->stopping || !got) break;
      auto job = std::move(self->queue.front());
      self->queue.pop_front();
      // The job runs unlocked, so post and other threads are not held up by it.
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job's failure stays with its handle; the pool goes on.
      }
      lock.lock();
    }
    // The last thread to leave wakes the destructor.
    if (--self->threads == 0) self->all_gone.notify_all();
  }
};

ElasticPool::ElasticPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout,
                         std::string thread_name)
    : state_(std::make_shared<State>(max_threads, idle_timeout, std::move(thread_name))) {}

// Queued jobs are discarded, and running ones finish first because the wait lasts until no thread
// is alive. Calling this from one of the pool's own threads would make it wait for itself.
ElasticPool::~ElasticPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->queue.clear();
  state_->wake.notify_all();
  state_->all_gone.wait(lock, [&] { return state_->threads == 0; });
}

void ElasticPool::post(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  // After stopping begins, jobs are dropped without notice.
  if (state_->stopping) return;
  state_->queue.push_back(std::move(job));
  // For example, with 2 idle threads, a queue now of 3 and 4 threads under a limit of 8, a fifth
  // thread starts. With 3 idle threads, one is only notified.
  if (state_->idle < state_->queue.size() && state_->threads < state_->max_threads) {
    ++state_->threads;
    ++state_->started;
    std::thread([s = state_] { State::work(s); }).detach();
  } else {
    state_->wake.notify_one();
  }
}

std::size_t ElasticPool::threads_started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

// Both pools use kIdleThreadLinger and name their threads for tools that show thread names.
Runtime::Runtime(std::size_t max_task_threads, std::size_t max_blocking_threads)
    : blocking_(max_blocking_threads, kIdleThreadLinger, "mesalo-blocking"),
      tasks_(max_task_threads, kIdleThreadLinger, "mesalo-tasks") {}

Runtime& shared_runtime() {
  // Never destroyed: detached loops may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace mesalo
