/*
 * Real threads drive a worker runtime, a pool for blocking jobs and two coroutine locks, and the
 * tests steer the order of events with promises, shared futures and polled counters. Coroutines
 * are spawned on a runtime's executor from the test thread, which then blocks on a future or polls
 * a count. The coroutine lambdas capture nothing and take what they use as parameters, because a
 * coroutine frame keeps its parameters but not the closure it was called on. Detached coroutines
 * refer to locks and counters in the test's own frame, so a test has to see them through before it
 * returns.
 */
#include "shell/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/runtime/async_lock.h"

namespace kestrovale::shell::runtime {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or a generous deadline passes.
template <class Predicate>
bool wait_until(Predicate done) {
  // A steady clock keeps the deadline right when the wall clock is changed. The predicate is
  // tested before the time, so a condition that already holds is a success however late it is.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Even a timer of 0 ms completes through the executor and not inline, so the coroutine really
// suspends and others that are ready get a turn.
asio::awaitable<void> yield_once() {
  asio::steady_timer timer(co_await asio::this_coro::executor, 0ms);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(RuntimeTest, WorkerCountComesFromTheVariableWhenValid) {
  // The standard lets hardware_concurrency() answer 0 when the number is unknown, hence the floor
  // of one.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(worker_count_from("3"), 3u);
  EXPECT_EQ(worker_count_from(nullptr), cores);
  // Unusable text counts as unset. "4x" shows that a leading number is not enough, and "0" that a
  // pool without workers is refused.
  for (const char* bad : {"", "0", "-2", "4x", "many"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(worker_count_from(bad), cores);
  }
}

TEST(BlockingPoolTest, GrowsToItsMaximumAndLetsIdleThreadsLeave) {
  BlockingPool pool(3, 50ms);
  std::promise<void> release;
  // A shared future is copied into each job, so a single set_value() lets all of them go.
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started = 0, finished = 0;
  for (int i = 0; i < 5; ++i) {
    pool.submit([&, gate] {
      ++started;
      gate.wait();
      ++finished;
    });
  }
  // No job can end while the gate is shut, so three of the five hold a thread and `started` stops
  // at 3.
  ASSERT_TRUE(wait_until([&] { return started == 3; }));
  EXPECT_EQ(pool.thread_count(), 3u);  // the other two jobs wait for a free thread
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return finished == 5; }));
  // The threads leave after idling for 50 ms, well inside the deadline of the poll.
  ASSERT_TRUE(wait_until([&] { return pool.thread_count() == 0; }));
}

// Two jobs that come together while one thread is idle run side by side: the second does not wait
// behind the first, which here would wait for it.
TEST(BlockingPoolTest, JobsThatComeTogetherToOneIdleThreadRunSideBySide) {
  // The promises are declared before the pool, which is therefore destroyed first: its jobs hold
  // references to them.
  std::promise<void> warmed;
  std::promise<void> second_ran;
  std::promise<bool> first_saw_second;
  BlockingPool pool(4, 10s);
  pool.submit([&] { warmed.set_value(); });
  warmed.get_future().wait();
  // The warm-up job sets its promise while it still occupies the thread, so the return to idle has
  // to be awaited separately.
  ASSERT_TRUE(wait_until([&] { return pool.idle_count() == 1; }));
  // This job blocks until the next one has run. Queued behind it on the same thread, that one
  // could not start, and the wait would end after 20 s with false.
  pool.submit([&, second = second_ran.get_future().share()] {
    first_saw_second.set_value(second.wait_for(20s) == std::future_status::ready);
  });
  pool.submit([&] { second_ran.set_value(); });
  EXPECT_TRUE(first_saw_second.get_future().get());
  // The warmed thread took one job and a new thread the other; the limit of 4 is not reached.
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(RunBlockingTest, ResumesOnTheCallersExecutorWithTheValueOrTheException) {
  Runtime runtime(2);
  BlockingPool pool(4);
  auto task = [](BlockingPool& p) -> asio::awaitable<std::string> {
    auto value = co_await run_blocking([] { return std::string("from the pool"); }, p);
    // The executor is type-erased, and target() gives null for a type other than the one held, so
    // this works only on an io_context executor. running_in_this_thread() holds on a thread that
    // is running that context, so its negation means the coroutine was resumed elsewhere.
    const bool on_pool_thread = !(co_await asio::this_coro::executor)
                                     .target<asio::io_context::executor_type>()
                                     ->running_in_this_thread();
    try {
      // The exception is thrown on a pool thread and surfaces from this co_await. The return type
      // is spelled out because a lambda that only throws would be deduced as void.
      co_await run_blocking([]() -> int { throw std::runtime_error("boom"); }, p);
    } catch (const std::runtime_error& e) {
      value += std::string(", caught ") + e.what();
    }
    co_return value + (on_pool_thread ? ", on the pool" : ", on a worker");
  };
  auto answer = asio::co_spawn(runtime.executor(), task(pool), asio::use_future);
  EXPECT_EQ(answer.get(), "from the pool, caught boom, on a worker");
}

TEST(AsyncMutexTest, GuardHeldAcrossSuspensionExcludesOtherCoroutines) {
  Runtime runtime(4);
  AsyncMutex<std::vector<int>> mutex;
  std::atomic<int> done = 0;
  constexpr int kTasks = 50;
  auto task = [](AsyncMutex<std::vector<int>>& m, int id,
                 std::atomic<int>& count) -> asio::awaitable<void> {
    auto guard = co_await m.lock();
    guard->push_back(id);
    co_await yield_once();  // another task must not get in here
    guard->push_back(id);
    // The count rises while the guard is still held, so the final read below takes the lock as
    // well.
    ++count;
  };
  for (int i = 0; i < kTasks; ++i)
    asio::co_spawn(runtime.executor(), task(mutex, i, done), asio::detached);
  ASSERT_TRUE(wait_until([&] { return done == kTasks; }));
  auto check = [](AsyncMutex<std::vector<int>>& m) -> asio::awaitable<std::vector<int>> {
    // The temporary guard lives to the end of the full expression, so the lock is held while the
    // result is made from the vector.
    co_return *co_await m.lock();
  };
  auto values = asio::co_spawn(runtime.executor(), check(mutex), asio::use_future).get();
  ASSERT_EQ(values.size(), 2u * kTasks);
  // Which task comes first is open, but its two entries must be neighbours: 3, 3, 7, 7 passes,
  // while 3, 7, 3, 7 fails at index 0.
  for (size_t i = 0; i < values.size(); i += 2) EXPECT_EQ(values[i], values[i + 1]) << i;
}

TEST(AsyncRwLockTest, ReadersShareAndAQueuedWriterHoldsBackLaterReaders) {
  // One worker runs the coroutines in the order they were spawned, so the writer is queued before
  // the third reader asks.
  Runtime runtime(1);
  AsyncRwLock<int> lock(0);
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](std::string what) {
    std::lock_guard g(order_mutex);
    order.push_back(std::move(what));
  };
  std::promise<void> release_readers;
  std::shared_future<void> readers_gate = release_readers.get_future().share();

  // The gate is polled with yields and not waited on, because blocking the single worker would
  // also stop the writer and the third reader.
  auto reader = [](AsyncRwLock<int>& l, std::function<void(std::string)> log, std::string name,
                   std::shared_future<void> gate) -> asio::awaitable<void> {
    auto guard = co_await l.read();
    log(name + " in");
    while (gate.wait_for(0s) != std::future_status::ready) co_await yield_once();
    log(name + " out");
  };
  auto writer = [](AsyncRwLock<int>& l,
                   std::function<void(std::string)> log) -> asio::awaitable<void> {
    auto guard = co_await l.write();
    *guard = 1;
    log("writer");
  };
  asio::co_spawn(runtime.executor(), reader(lock, note, "r1", readers_gate), asio::detached);
  asio::co_spawn(runtime.executor(), reader(lock, note, "r2", readers_gate), asio::detached);
  // Neither reader can leave before the gate opens, so two entries prove that both hold the lock
  // at once.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard g(order_mutex);
    return order.size() == 2;
  }));
  asio::co_spawn(runtime.executor(), writer(lock, note), asio::detached);
  asio::co_spawn(runtime.executor(), reader(lock, note, "r3", readers_gate), asio::detached);
  release_readers.set_value();
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard g(order_mutex);
    // Seven entries are "in" and "out" for three readers plus one for the writer.
    return order.size() == 7;
  }));
  std::lock_guard g(order_mutex);
  // Both first readers were in together; the writer came after both left; r3 after the writer.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2),
            (std::vector<std::string>{"r1 in", "r2 in"}));
  // Position of an entry in the log. One that is absent gives order.size(), which is past all the
  // others.
  const auto at = [&](const std::string& what) {
    return std::find(order.begin(), order.end(), what) - order.begin();
  };
  EXPECT_GT(at("writer"), at("r1 out"));
  EXPECT_GT(at("writer"), at("r2 out"));
  EXPECT_GT(at("r3 in"), at("writer"));
}

}  // namespace
}  // namespace kestrovale::shell::runtime
