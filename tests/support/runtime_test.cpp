#include "support/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "painel/painel_services.hpp"
#include "print_bridge/order_loop.hpp"
#include "printers/printer_monitor.hpp"
#include "support/http_client.hpp"

namespace mesalo {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, TaskWaitingOnOtherTasksNeverStarvesThePool) {
  // Eight tasks that wait for one another and then for a blocking job: the latch only opens
  // when the pool has grown to run all eight at once.
  Runtime runtime(8, 8);
  std::latch all_started(8);
  std::vector<TaskHandle<int>> handles;
  for (int i = 0; i < 8; ++i) {
    handles.push_back(runtime.spawn([&runtime, &all_started, i] {
      all_started.arrive_and_wait();
      return *runtime.spawn_blocking([i] { return i * 10; }).join();
    }));
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(handles[i].join(), i * 10);
}

TEST(ElasticPool, AnIdleProgramsLoopsFindTheirThreadsStillThere) {
  // The loops' rhythm run 200 times faster: a job, then the longest loop period and a pass
  // held up by a request's whole time limit, then the next job. Only the first job should need
  // a thread; a pool that lets its threads go sooner starts one every pass.
  constexpr int kSpeedUp = 200;
  constexpr int kRounds = 10;
  const std::chrono::milliseconds longest_period =
      std::max({printers::kMonitorPeriod, print_bridge::kCycleSleep, painel::kPainelCycleSleep});
  const auto gap = (longest_period + HttpClientOptions{}.total_timeout) / kSpeedUp;
  ElasticPool pool(4, std::chrono::milliseconds(kIdleThreadLinger) / kSpeedUp);
  for (int round = 0; round < kRounds; ++round) {
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    pool.post([ran] { ran->set_value(); });
    done.wait();
    std::this_thread::sleep_for(gap);
  }
  // A busy machine may stall a round past the idle time now and then: half the rounds is room.
  EXPECT_LE(pool.threads_started(), kRounds / 2);
}

TEST(Runtime, EachPoolsThreadsCarryItsName) {
  // The idle bench tells the run time's threads from the libraries' by these names.
  Runtime runtime(1, 1);
  auto own_name = [] {
    char name[16] = {};
    (void)pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  };
  EXPECT_EQ(runtime.spawn(own_name).join().value_or(""), "mesalo-tasks");
  EXPECT_EQ(runtime.spawn_blocking(own_name).join().value_or(""), "mesalo-blocking");
}

TEST(Runtime, AJobThatThrowsIsReportedAsInterrupted) {
  Runtime runtime;
  auto handle = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  auto result = handle.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "tarefa interrompida");
  // The pool goes on after the failure.
  EXPECT_TRUE(runtime.spawn([] {}).join().has_value());
}

TEST(Runtime, ACallerCanGiveUpAtADeadlineWhileTheJobGoesOn) {
  Runtime runtime;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  auto handle = runtime.spawn_blocking([&] {
    while (!release) std::this_thread::sleep_for(1ms);
    finished = true;
  });
  EXPECT_FALSE(handle.wait_until(std::chrono::steady_clock::now() + 50ms));
  release = true;
  EXPECT_TRUE(handle.join().has_value());
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace mesalo
