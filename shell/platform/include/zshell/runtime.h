// The task runtime: a pool of worker threads that runs tasks (C++20 coroutines returning
// zshell::Task) and a blocking-task pool for work that blocks a thread (network exchanges).
//
// - spawn(task): starts a task detached; nobody waits for it, its outcome leaves through
//   whatever it settles.
// - co_await spawn_blocking(fn): runs fn on a blocking-pool thread and suspends the task without
//   holding a worker; the task resumes on a worker with fn's result, or with the failure
//   "task N was cancelled" when the runtime shut down before fn's result arrived.
// - The blocking pool grows a thread for every blocking task that finds no idle thread (up to
//   max_blocking_threads, beyond which tasks queue); idle threads leave after blocking_keep_alive.
// - shutdown(): blocking tasks not yet finished are cancelled (one already running goes on to
//   its end and its result is discarded), every waiting task resumes with the cancellation and
//   runs to its end, then the workers stop. Tasks spawned after that are dropped unstarted.
// - A thread that the system refuses to start is a fatal report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zshell/result.h"

namespace zshell {

class Runtime;

// The return type of a task coroutine. A Task does nothing until it is spawned; a Task that is
// never spawned is destroyed unstarted.
class Task {
 public:
  struct promise_type {
    Runtime *runtime = nullptr;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    [[noreturn]] void unhandled_exception() noexcept;
    ~promise_type();
  };

  Task(Task &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task &operator=(Task &&) = delete;
  ~Task();

 private:
  friend class Runtime;
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

  std::coroutine_handle<promise_type> handle_;
};

struct RuntimeOptions {
  std::size_t worker_threads = 0;  // 0: one per processor
  std::size_t max_blocking_threads = 512;
  std::chrono::milliseconds blocking_keep_alive{10'000};
};

// The text a task sees when its blocking task was cancelled by a shutdown.
std::string cancelled_task_text(std::uint64_t task_id);

namespace detail {

// Where a blocking task's result meets the task that awaits it. Either the result or the
// cancellation settles it first; the other is then ignored.
template <class T>
struct BlockingSlot {
  BlockingSlot(Runtime &runtime, std::uint64_t id) : runtime(runtime), id(id) {}

  void complete(T result);
  void cancel();

  Runtime &runtime;
  const std::uint64_t id;
  std::mutex mutex;
  bool settled = false;
  std::optional<T> result;
  std::coroutine_handle<> waiter;
};

}  // namespace detail

// Awaiting it suspends the task until its blocking task has finished or was cancelled.
template <class T>
class BlockingJoin {
 public:
  explicit BlockingJoin(std::shared_ptr<detail::BlockingSlot<T>> slot) : slot_(std::move(slot)) {}

  bool await_ready() {
    std::lock_guard lock(slot_->mutex);
    return slot_->settled;
  }
  bool await_suspend(std::coroutine_handle<> waiter) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->settled) return false;
    slot_->waiter = waiter;
    return true;
  }
  Result<T> await_resume() {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->result) return Failure{cancelled_task_text(slot_->id)};
    return std::move(*slot_->result);
  }

 private:
  std::shared_ptr<detail::BlockingSlot<T>> slot_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // shuts down, then waits for every thread, blocking ones included
  Runtime(const Runtime &) = delete;
  Runtime &operator=(const Runtime &) = delete;

  // The program's runtime, made on first use; it lives until the process ends.
  static Runtime &global();

  void spawn(Task task);

  template <class F>
  BlockingJoin<std::invoke_result_t<F &>> spawn_blocking(F work);

  void shutdown();

 private:
  template <class T>
  friend struct detail::BlockingSlot;
  friend struct Task::promise_type;

  struct BlockingJob {
    std::uint64_t id = 0;
    std::function<void()> run;
  };

  std::uint64_t next_task_id();
  void schedule(std::coroutine_handle<> handle);
  void task_ended();
  void worker_loop();
  // Registers the cancellation of a blocking task; false once the runtime shuts down.
  bool track_blocking(std::uint64_t id, std::function<void()> cancel);
  void untrack_blocking(std::uint64_t id);
  void submit_blocking(BlockingJob job);
  void start_blocking_thread_locked();
  void blocking_loop();
  void join_exited_blocking_threads();

  const RuntimeOptions options_;

  std::mutex mutex_;
  std::uint64_t last_task_id_ = 0;
  bool shutting_down_ = false;

  // Workers.
  std::condition_variable work_ready_;
  std::deque<std::coroutine_handle<>> ready_;
  std::size_t live_tasks_ = 0;
  std::vector<std::thread> workers_;

  // Blocking pool.
  std::condition_variable blocking_ready_;
  std::deque<BlockingJob> blocking_queue_;
  std::unordered_map<std::uint64_t, std::function<void()>> unfinished_blocking_;
  std::unordered_map<std::thread::id, std::thread> blocking_threads_;
  std::vector<std::thread::id> exited_blocking_threads_;
  std::size_t idle_blocking_threads_ = 0;
};

template <class T>
void detail::BlockingSlot<T>::complete(T value) {
  std::coroutine_handle<> resume;
  {
    std::lock_guard lock(mutex);
    if (settled) return;
    settled = true;
    result.emplace(std::move(value));
    resume = std::exchange(waiter, nullptr);
  }
  if (resume) runtime.schedule(resume);
}

template <class T>
void detail::BlockingSlot<T>::cancel() {
  std::coroutine_handle<> resume;
  {
    std::lock_guard lock(mutex);
    if (settled) return;
    settled = true;
    resume = std::exchange(waiter, nullptr);
  }
  if (resume) runtime.schedule(resume);
}

template <class F>
BlockingJoin<std::invoke_result_t<F &>> Runtime::spawn_blocking(F work) {
  using T = std::invoke_result_t<F &>;
  auto slot = std::make_shared<detail::BlockingSlot<T>>(*this, next_task_id());
  if (!track_blocking(slot->id, [slot] { slot->cancel(); })) {
    slot->cancel();
    return BlockingJoin<T>(slot);
  }
  // Held by pointer so that work which cannot be copied fits the job's std::function.
  auto held = std::make_shared<F>(std::move(work));
  submit_blocking(BlockingJob{slot->id, [this, slot, held] {
                                slot->complete((*held)());
                                untrack_blocking(slot->id);
                              }});
  return BlockingJoin<T>(std::move(slot));
}

}  // namespace zshell
