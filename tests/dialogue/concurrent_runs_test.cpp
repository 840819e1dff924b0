// Two whole dialogues at once, in two threads, each over its own platform in
// memory, give the same bytes and statuses as each run alone: a run shares no
// state with another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/in_memory_session.h"
#include "support/memory_platform.h"
#include "support/transcript_case.h"

namespace nf::testing {
namespace {

// A longer session of the worked example: many requests, both kinds.
TranscriptCase long_session() {
  TranscriptCase c = worked_example_start("long session");
  for (int i = 0; i < 300; ++i) {
    c.input +=
        i % 3 == 2 ? "0.5\n0.2 " + std::to_string(i) + "\n" : std::to_string(2 + i % 7) + "\n";
  }
  return c;
}

SessionResult run_alone(const TranscriptCase& c) {
  MemoryPlatform platform;
  return run_case_in_memory(c, platform);
}

TEST(ConcurrentRuns, TwoDialoguesAtOnceGiveTheBytesOfEachAlone) {
  std::vector<TranscriptCase> cases = all_transcript_cases();
  cases.push_back(long_session());
  ASSERT_GE(cases.size(), 4u);
  std::vector<SessionResult> alone;
  for (const TranscriptCase& c : cases) alone.push_back(run_alone(c));
  // The long session with each case beside it, and each case with the next.
  const std::size_t n = cases.size();
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i + 1 < n; ++i) pairs.push_back({n - 1, i});
  for (std::size_t i = 0; i + 1 < n; ++i) pairs.push_back({i, i + 1});
  for (const auto& [a, b] : pairs) {
    SessionResult first;
    SessionResult second;
    std::atomic<int> ready{0};
    auto start_together = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread one([&] {
      start_together();
      first = run_alone(cases[a]);
    });
    std::thread two([&] {
      start_together();
      second = run_alone(cases[b]);
    });
    one.join();
    two.join();
    EXPECT_EQ(first.out, alone[a].out) << cases[a].name << " beside " << cases[b].name;
    EXPECT_EQ(first.exit_status, alone[a].exit_status) << cases[a].name;
    EXPECT_EQ(second.out, alone[b].out) << cases[b].name << " beside " << cases[a].name;
    EXPECT_EQ(second.exit_status, alone[b].exit_status) << cases[b].name;
  }
  // What each run alone gives is what its transcript expects.
  for (std::size_t i = 0; i + 1 < n; ++i)
    EXPECT_EQ(alone[i].out, cases[i].expected) << cases[i].name;
}

}  // namespace
}  // namespace nf::testing
