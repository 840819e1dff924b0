// The helper threads of passes side by side (parallel_blocks.h) are kept
// from one pass to the next: a pass started from inside another pass's work,
// passes started from several threads at once, and the passes of a child
// made by fork (which has none of its parent's threads) all run every index
// once and return. Built for the thread sanitizer too (the tsan preset).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "report/vocabulary/parallel_blocks.h"
#include "support/sanitizer.h"

namespace nf::report {
namespace {

// The threads that ran a pass of blocks that each take a millisecond.
std::size_t threads_of_a_slow_pass() {
  std::mutex lock;
  std::set<std::thread::id> threads;
  for_each_block(64, 1, [&](std::size_t, std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::lock_guard<std::mutex> hold(lock);
    threads.insert(std::this_thread::get_id());
  });
  return threads.size();
}

// The sum of first..last-1 over a pass of count indices in blocks of block,
// each index once, or -1 when an index was run twice or not at all.
long long pass_sum(std::size_t count, std::size_t block) {
  std::vector<std::atomic<int>> seen(count);
  std::atomic<long long> sum{0};
  for_each_block(count, block, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      seen[i].fetch_add(1);
      sum.fetch_add(static_cast<long long>(i));
    }
  });
  for (const std::atomic<int>& s : seen) {
    if (s.load() != 1) return -1;
  }
  return sum.load();
}

long long expected_sum(std::size_t count) {
  return static_cast<long long>(count) * static_cast<long long>(count - 1) / 2;
}

TEST(HelperThreads, APassInsideAPassRunsEveryIndexOnce) {
  constexpr std::size_t kOuter = 24;
  std::vector<long long> inner(kOuter, 0);
  for_each_block(kOuter, 1,
                 [&](std::size_t first, std::size_t) { inner[first] = pass_sum(1000 + first, 7); });
  for (std::size_t k = 0; k < kOuter; ++k) {
    EXPECT_EQ(inner[k], expected_sum(1000 + k)) << "inner pass " << k;
  }
}

TEST(HelperThreads, PassesFromSeveralThreadsAtOnceEachRunEveryIndexOnce) {
  constexpr int kCallers = 4;
  constexpr int kPasses = 40;
  std::vector<int> wrong(kCallers, 0);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&wrong, c] {
      for (int k = 0; k < kPasses; ++k) {
        const std::size_t count = 200 + static_cast<std::size_t>(37 * k + c);
        if (pass_sum(count, 3) != expected_sum(count)) ++wrong[static_cast<std::size_t>(c)];
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong, std::vector<int>(kCallers, 0));
}

TEST(HelperThreads, AChildMadeByForkRunsItsOwnPasses) {
  if (NF_UNDER_THREAD_SANITIZER)
    GTEST_SKIP() << "the thread sanitizer starts no thread after a fork";
  if (available_workers() < 2) GTEST_SKIP() << "the process may use one CPU only";
  ASSERT_EQ(pass_sum(5000, 16), expected_sum(5000));
  ASSERT_GE(threads_of_a_slow_pass(), 2u) << "the parent's passes run side by side";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's helpers do not exist here: the child starts its own.
    const bool ok =
        pass_sum(5000, 16) == expected_sum(5000) && pass_sum(777, 5) == expected_sum(777);
    _exit(!ok ? 1 : threads_of_a_slow_pass() < 2 ? 2 : 0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child's pass did not return";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the child's passes ran an index twice or not at all";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the child's passes ran on its calling thread alone";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pass_sum(3000, 9), expected_sum(3000)) << "the parent's helpers after the fork";
}

}  // namespace
}  // namespace nf::report
