// Passes over many points side by side: every index in its block once, the
// first block's failure thrown, and the program's report the same to the
// byte whether it runs on one CPU or on all it may use.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/vocabulary/parallel_blocks.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::TempDir;

TEST(ParallelBlocks, EveryIndexOnceInItsBlock) {
  struct Case {
    std::size_t count;
    std::size_t block;
  };
  const Case cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 8}, {9, 8}, {1000, 7}, {100000, 4096}, {5, 0}};
  for (const Case& c : cases) {
    const std::size_t block = c.block == 0 ? 1 : c.block;
    std::vector<std::atomic<int>> seen(c.count);
    std::vector<std::atomic<long>> first_of(c.count);
    for_each_block(c.count, c.block, [&](std::size_t first, std::size_t last) {
      EXPECT_EQ(first % block, 0u) << c.count << " in " << c.block;
      EXPECT_EQ(last, std::min(c.count, first + block)) << c.count << " in " << c.block;
      for (std::size_t i = first; i < last; ++i) {
        seen[i].fetch_add(1);
        first_of[i].store(static_cast<long>(first));
      }
    });
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(seen[i].load(), 1) << "index " << i << " of " << c.count;
      EXPECT_EQ(first_of[i].load(), static_cast<long>(i / block * block)) << "index " << i;
    }
  }
}

TEST(ParallelBlocks, TheFirstFailingBlocksExceptionIsThrown) {
  std::atomic<int> done{0};
  try {
    for_each_block(64, 1, [&](std::size_t first, std::size_t) {
      done.fetch_add(1);
      if (first == 9 || first == 40 || first == 63) {
        throw std::runtime_error("block " + std::to_string(first));
      }
    });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "block 9");
  }
  EXPECT_EQ(done.load(), 64) << "every block runs to its end before the failure is thrown";

  std::vector<int> ran(5, 0);
  std::vector<std::function<void()>> tasks;
  for (int k = 0; k < 5; ++k) {
    tasks.push_back([&ran, k] {
      ran[static_cast<std::size_t>(k)] = 1;
      if (k >= 2) throw std::runtime_error("task " + std::to_string(k));
    });
  }
  try {
    run_side_by_side(tasks);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 2");
  }
  EXPECT_EQ(ran, std::vector<int>(5, 1));
}

TEST(ParallelBlocks, TheWorkersAreTheCpusOfTheProcess) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  EXPECT_EQ(available_workers(), std::min(CPU_COUNT(&cpus), kMostWorkers));
}

// A measurement file of count noisy measurements at random source points
// (|Gs| <= 0.8), every 997th spoiled by 0.3 dB.
std::string pattern_file(int count) {
  const nf::testing::Device device{0.8, 0.12, 0.44, 60.0};
  nf::testing::Noise noise(25);
  std::string text;
  for (int i = 0; i < count; ++i) {
    const double mag = 0.8 * std::sqrt(0.5 + 0.5 * noise.next(1.0));
    const double deg = 180.0 * noise.next(1.0);
    char line[96];
    std::snprintf(line, sizeof line, "%.4f %.2f", mag, deg);
    const double nf = nf::testing::noise_figure_db(device, std::stod(line), std::stod(line + 7)) +
                      noise.next(0.01) + (i % 997 == 5 ? 0.3 : 0.0);
    std::snprintf(line, sizeof line, "%.4f %.2f %.4f\n", mag, deg, nf);
    text += line;
  }
  return text;
}

// The passes of a large set (reading, the leave-one-out series, the outlier
// test and its sums, the diagnosis, the table's rows) run side by side; each
// point's results are its own, so the table and the JSON are the same to
// the byte on one CPU (one thread) as on all the process may use.
TEST(ParallelPasses, TheReportIsTheSameOnOneCpuAsOnAll) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "the process may use one CPU only";
  std::size_t first_cpu = 0;
  while (!CPU_ISSET(first_cpu, &cpus)) ++first_cpu;
  TempDir dir;
  // Several blocks of kPointsPerBlock, the last one short.
  dir.write_file("points.dat", pattern_file(static_cast<int>(4 * kPointsPerBlock + 1234)));
  if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/taskset (util-linux)";
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"--json"}, {"--reject-outliers"}, {"--reject-outliers", "--json"}};
  for (const std::vector<std::string>& options : option_sets) {
    std::vector<std::string> args = {"points.dat"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> pinned = {"-c", std::to_string(first_cpu), NOISEFIT_REPORT_EXE};
    pinned.insert(pinned.end(), args.begin(), args.end());
    const std::string shown = options.empty() ? "the table" : options.back();
    const ChildResult all = nf::testing::run_report(dir, args, "", 60.0);
    const ChildResult one =
        nf::testing::run_child("/usr/bin/taskset", pinned, "", dir.path(), 60.0);
    ASSERT_EQ(all.exit_status, 0) << shown << ": " << all.err;
    ASSERT_EQ(one.exit_status, 0) << shown << ": " << one.err;
    EXPECT_GT(all.out.size(), 4 * kPointsPerBlock * 40) << shown;
    EXPECT_TRUE(all.out == one.out) << shown << ": the report differs with the CPUs";
    EXPECT_EQ(all.err, one.err) << shown;
  }
}

}  // namespace
}  // namespace nf::report
