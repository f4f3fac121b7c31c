/*
 * Runs coroutine tasks on a fixed pool of worker threads, and blocking jobs on threads started on
 * demand up to max_blocking_threads, each ending after blocking_keep_alive without work. spawn
 * queues a task and counts it live; the promise's destructor calls task_ended to uncount it.
 * shutdown refuses new work, cancels tracked blocking jobs, drops unstarted ones and joins the
 * workers, which first drain the ready queue and wait until no task is live. The destructor then
 * joins the blocking threads. All queues, counters and maps share the one mutex.
 */
#include "zshell/runtime.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "zshell/fatal.h"

namespace zshell {

namespace {

// Starts a runtime thread; a thread that the system refuses to start ends the process.
std::thread start_thread(std::function<void()> body,
                         std::source_location where = std::source_location::current()) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error &error) {
    fatal(std::string("OS can't spawn worker thread: ") + error.what(), where);
  }
}

std::string exception_text(std::exception_ptr exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception &error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::string cancelled_task_text(std::uint64_t task_id) {
  return "task " + std::to_string(task_id) + " was cancelled";
}

void Task::promise_type::unhandled_exception() noexcept {
  fatal("a task ended with an exception: " + exception_text(std::current_exception()));
}

Task::promise_type::~promise_type() {
  if (runtime) runtime->task_ended();
}

Task::~Task() {
  if (handle_) handle_.destroy();
}

Runtime::Runtime(RuntimeOptions options) : options_(options) {
  // Zero worker_threads means one per hardware thread; hardware_concurrency may report 0, hence at
  // least one.
  const std::size_t workers =
      options_.worker_threads ? options_.worker_threads : std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.push_back(start_thread([this] { worker_loop(); }));
}

Runtime::~Runtime() {
  shutdown();
  std::unordered_map<std::thread::id, std::thread> blocking;
  {
    std::lock_guard lock(mutex_);
    blocking.swap(blocking_threads_);
  }
  // Joined after the lock is released, since a blocking thread takes the mutex to record its id as
  // it ends.
  for (auto &[id, thread] : blocking) thread.join();
}

Runtime &Runtime::global() {
  // Never deleted, so its destructor never runs and no threads are joined at static destruction.
  static Runtime *const runtime = new Runtime();
  return *runtime;
}

std::uint64_t Runtime::next_task_id() {
  std::lock_guard lock(mutex_);
  return ++last_task_id_;
}

void Runtime::spawn(Task task) {
  auto handle = std::exchange(task.handle_, nullptr);
  if (!handle) return;
  {
    std::lock_guard lock(mutex_);
    if (!shutting_down_) {
      ++last_task_id_;
      handle.promise().runtime = this;
      ++live_tasks_;
      ready_.push_back(handle);
      work_ready_.notify_one();
      return;
    }
  }
  // Once shutdown has begun, the task is destroyed without ever running or being counted live.
  handle.destroy();
}

void Runtime::schedule(std::coroutine_handle<> handle) {
  std::lock_guard lock(mutex_);
  ready_.push_back(handle);
  work_ready_.notify_one();
}

void Runtime::task_ended() {
  std::lock_guard lock(mutex_);
  // The last task to end during shutdown wakes every worker so each can check its exit condition.
  if (--live_tasks_ == 0 && shutting_down_) work_ready_.notify_all();
}

void Runtime::worker_loop() {
  set_current_thread_name("zshell-worker");
  std::unique_lock lock(mutex_);
  while (true) {
    // A worker leaves only when nothing is ready and, during shutdown, no task is live: a
    // suspended task may still be scheduled and then needs a worker.
    work_ready_.wait(lock, [this] { return !ready_.empty() || (shutting_down_ && live_tasks_ == 0); });
    if (ready_.empty()) return;
    const auto handle = ready_.front();
    ready_.pop_front();
    // The lock is released while the coroutine runs, since it may call spawn or schedule, which
    // take the same mutex.
    lock.unlock();
    handle.resume();
    lock.lock();
  }
}

void Runtime::shutdown() {
  std::vector<std::function<void()>> cancels;
  std::deque<BlockingJob> unstarted;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    // Cancels are moved out under the lock and called after it is released, so a cancel that takes
    // the mutex does not deadlock.
    for (auto &[id, cancel] : unfinished_blocking_) cancels.push_back(std::move(cancel));
    unfinished_blocking_.clear();
    // Queued jobs no thread has started are destroyed unrun when this function returns.
    unstarted.swap(blocking_queue_);
    workers.swap(workers_);
  }
  blocking_ready_.notify_all();
  for (auto &cancel : cancels) cancel();
  work_ready_.notify_all();
  for (auto &worker : workers) worker.join();
}

bool Runtime::track_blocking(std::uint64_t id, std::function<void()> cancel) {
  std::lock_guard lock(mutex_);
  // After shutdown has begun, nothing would call the cancel, so the job is refused.
  if (shutting_down_) return false;
  unfinished_blocking_.emplace(id, std::move(cancel));
  return true;
}

void Runtime::untrack_blocking(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  unfinished_blocking_.erase(id);
}

void Runtime::submit_blocking(BlockingJob job) {
  join_exited_blocking_threads();
  std::lock_guard lock(mutex_);
  blocking_queue_.push_back(std::move(job));
  // Example: with 2 idle threads and 3 queued jobs after this push, a thread starts if under the
  // limit; with 3 idle, one of them is woken instead.
  if (blocking_queue_.size() > idle_blocking_threads_ &&
      blocking_threads_.size() < options_.max_blocking_threads) {
    start_blocking_thread_locked();
  } else {
    blocking_ready_.notify_one();
  }
}

void Runtime::start_blocking_thread_locked() {
  // Called with mutex_ held; the new thread blocks on it until the caller releases it.
  auto thread = start_thread([this] { blocking_loop(); });
  const auto id = thread.get_id();
  blocking_threads_.emplace(id, std::move(thread));
}

void Runtime::blocking_loop() {
  set_current_thread_name("zshell-blocking");
  std::unique_lock lock(mutex_);
  while (true) {
    if (blocking_queue_.empty()) {
      if (shutting_down_) break;
      ++idle_blocking_threads_;
      // wait_for yields false only when the keep-alive ran out with no job and no shutdown; the
      // thread then ends.
      const bool woken = blocking_ready_.wait_for(
          lock, options_.blocking_keep_alive, [this] { return !blocking_queue_.empty() || shutting_down_; });
      --idle_blocking_threads_;
      if (!woken) break;
      continue;
    }
    auto job = std::move(blocking_queue_.front());
    blocking_queue_.pop_front();
    lock.unlock();
    job.run();
    // The finished job is released before the lock is retaken, so its captures are destroyed
    // outside the mutex.
    job = {};
    lock.lock();
  }
  // The thread cannot join itself, so it records its id for join_exited_blocking_threads.
  exited_blocking_threads_.push_back(std::this_thread::get_id());
}

void Runtime::join_exited_blocking_threads() {
  std::vector<std::thread> exited;
  {
    std::lock_guard lock(mutex_);
    for (const auto id : exited_blocking_threads_) {
      auto found = blocking_threads_.find(id);
      exited.push_back(std::move(found->second));
      blocking_threads_.erase(found);
    }
    exited_blocking_threads_.clear();
  }
  // Joined outside the lock; these threads have already left blocking_loop, so each join waits
  // only for the thread to finish exiting.
  for (auto &thread : exited) thread.join();
}

}  // namespace zshell
