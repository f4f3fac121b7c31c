// The task runtime: tasks on workers, blocking work on a pool of its own that never holds a
// worker, and the cancellation a waiting task sees when the runtime shuts down.
#include "zshell/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "test_helpers.h"
#include "zshell/invoke.h"

namespace zshell {
namespace {

using namespace std::chrono_literals;
using zorvek::testkit::SettlementLog;

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Awaits `work` on the blocking pool and reports what the task saw, on which threads.
Task await_blocking(Runtime &runtime, std::function<std::string()> work, Resolver resolver) {
  const std::string before = thread_name();
  auto join = runtime.spawn_blocking(std::move(work));
  auto result = co_await join;
  const std::string after = thread_name();
  if (!result) {
    resolver.reject(Json(result.error()));
  } else {
    resolver.resolve(Json{{"before", before}, {"blocking", result.value()}, {"after", after}});
  }
}

TEST(Runtime, BlockingWorkRunsOnItsOwnPoolAndTheTaskResumesOnAWorker) {
  SettlementLog log;
  {
    Runtime runtime;
    runtime.spawn(await_blocking(runtime, thread_name, log.resolver()));
    ASSERT_TRUE(log.wait_for(1));
  }
  const auto settlement = log.entries()[0].settlement;
  ASSERT_TRUE(settlement.resolved) << settlement.json;
  EXPECT_EQ(Json::parse(settlement.json),
            (Json{{"before", "zshell-worker"}, {"blocking", "zshell-blocking"}, {"after", "zshell-worker"}}));
}

TEST(Runtime, WaitingForBlockingWorkHoldsNoWorker) {
  SettlementLog log;
  Runtime runtime({.worker_threads = 1});
  std::promise<void> release;
  auto released = release.get_future().share();
  runtime.spawn(await_blocking(
      runtime,
      [released] { return released.wait_for(10s) == std::future_status::ready ? "released" : "stuck"; },
      log.resolver("waiting")));
  // The only worker must be free to run this task while the first one waits.
  runtime.spawn(await_blocking(
      runtime,
      [&release] {
        release.set_value();
        return "releaser";
      },
      log.resolver("releasing")));
  ASSERT_TRUE(log.wait_for(2));
  // Which of the two settles first is a race once the release is given; what matters is that
  // the waiting task was released rather than timing out.
  for (const auto &entry : log.entries()) {
    if (entry.tag == "waiting") {
      EXPECT_EQ(Json::parse(entry.settlement.json)["blocking"], "released");
    }
  }
}

TEST(Runtime, BlockingPoolGrowsForWorkThatRunsAtOnce) {
  constexpr int count = 40;
  SettlementLog log;
  Runtime runtime({.worker_threads = 2});
  std::mutex mutex;
  std::condition_variable arrival;
  int arrived = 0;
  const auto meet_the_others = [&]() -> std::string {
    std::unique_lock lock(mutex);
    ++arrived;
    arrival.notify_all();
    return arrival.wait_for(lock, 10s, [&] { return arrived == count; }) ? "together" : "alone";
  };
  for (int i = 0; i < count; ++i) runtime.spawn(await_blocking(runtime, meet_the_others, log.resolver()));
  ASSERT_TRUE(log.wait_for(count));
  for (const auto &entry : log.entries())
    EXPECT_EQ(Json::parse(entry.settlement.json)["blocking"], "together");
}

TEST(Runtime, BlockingWorkBeyondTheThreadLimitWaitsItsTurn) {
  constexpr int count = 12;
  SettlementLog log;
  Runtime runtime({.worker_threads = 2, .max_blocking_threads = 3});
  std::mutex mutex;
  int running = 0;
  int most_at_once = 0;
  const auto work = [&]() -> std::string {
    {
      std::lock_guard lock(mutex);
      most_at_once = std::max(most_at_once, ++running);
    }
    std::this_thread::sleep_for(5ms);
    std::lock_guard lock(mutex);
    --running;
    return "done";
  };
  for (int i = 0; i < count; ++i) runtime.spawn(await_blocking(runtime, work, log.resolver()));
  ASSERT_TRUE(log.wait_for(count));
  EXPECT_LE(most_at_once, 3);
}

TEST(Runtime, BlockingPoolStartsAfreshOnceIdleThreadsHaveLeft) {
  SettlementLog log;
  Runtime runtime({.worker_threads = 1, .blocking_keep_alive = 10ms});
  for (int round = 1; round <= 3; ++round) {
    runtime.spawn(await_blocking(runtime, thread_name, log.resolver()));
    ASSERT_TRUE(log.wait_for(round));
    std::this_thread::sleep_for(50ms);  // the blocking thread leaves meanwhile
  }
  for (const auto &entry : log.entries()) EXPECT_TRUE(entry.settlement.resolved);
}

TEST(Runtime, ShutdownCancelsTheBlockingTaskAWaitingTaskAwaits) {
  SettlementLog log;
  std::promise<void> release;
  {
    Runtime runtime;
    std::promise<void> started;
    runtime.spawn(await_blocking(
        runtime,
        [&started, released = release.get_future().share()] {
          started.set_value();
          released.wait();
          return "late";
        },
        log.resolver()));
    started.get_future().wait();
    runtime.shutdown();
    // The waiting task has already settled; the work itself goes on to its end.
    ASSERT_EQ(log.entries().size(), 1u);
    release.set_value();
  }
  const auto settlement = log.entries()[0].settlement;
  EXPECT_FALSE(settlement.resolved);
  // Task 1 is the awaiting task, task 2 the blocking one.
  EXPECT_EQ(settlement.json, Json("task 2 was cancelled").dump());
}

Task hold(Resolver resolver) {
  resolver.resolve_json("true");
  co_return;
}

TEST(Runtime, TaskSpawnedAfterShutdownIsDroppedUnstarted) {
  SettlementLog log;
  Runtime runtime;
  runtime.shutdown();
  runtime.spawn(hold(log.resolver()));
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].settlement.json, Json(unanswered_command_text).dump());
}

}  // namespace
}  // namespace zshell
