// A sweep's frequencies are fitted and written side by side on the CPUs the
// run may use (frequency_blocks.h): its output, byte for byte, is the same
// with the run held to one CPU (one thread) as with every CPU it has, in
// process and through the real executable, for every output of a sweep.
// The threads share the sweep's measurements and requests only to read; the
// frequencies differ in their number of measurements (so in their Student's
// t factors, kept per block of frequencies), one fails and one has an
// outlier. Built for the thread sanitizer too (the tsan preset).
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "report/command/cli.h"
#include "report/computing/sweep_report.h"
#include "report/reading/measurement_file.h"
#include "report/vocabulary/frequency_blocks.h"
#include "report/vocabulary/parallel_blocks.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "sweep_synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::TempDir;

// The calling thread held to one CPU of its affinity while the object lives;
// the threads a run starts and the processes it forks inherit it.
class OneCpu {
 public:
  OneCpu() {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    held_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCpu() {
    if (held_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;
  bool held() const { return held_; }

 private:
  cpu_set_t saved_;
  bool held_ = false;
};

int cpus_of_this_thread() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return CPU_COUNT(&cpus);
}

// 60 frequencies of 5 to 12 measurements, 0.01 dB of noise; the 8th with
// every measurement at one source point (its fit fails), the 30th with 1.5
// dB added to one measurement (an outlier).
std::string varied_sweep() {
  nf::testing::Noise noise(17);
  const std::vector<double> freqs = nf::testing::sweep_frequencies(0.4, 0.02, 60);
  std::vector<nf::testing::SweepMeasurement> all;
  for (std::size_t k = 0; k < freqs.size(); ++k) {
    std::vector<nf::testing::SweepMeasurement> one =
        nf::testing::sweep_measurements({freqs[k]}, 5 + static_cast<int>(k % 8), noise, 0.01);
    if (k == 7) {
      for (nf::testing::SweepMeasurement& m : one) {
        m.mag = one.front().mag;
        m.deg = one.front().deg;
      }
    }
    if (k == 29) one[2].nf_db += 1.5;
    all.insert(all.end(), one.begin(), one.end());
  }
  return nf::testing::sweep_file(all);
}

// The outputs of a sweep, with the options that change what each frequency
// computes.
const std::vector<std::vector<std::string>> kOutputs = {
    {},
    {"--json"},
    {"--touchstone"},
    {"--strict"},
    {"--json", "--reject-outliers"},
    {"--json", "--monte-carlo", "40", "--seed", "3"},
    {"--physical", "--sigma-gamma", "0.002"},
};

// Where two outputs first differ ("same" when they do not), with the text
// around it: a short message for outputs of a hundred kilobytes.
std::string difference(const std::string& a, const std::string& b) {
  if (a == b) return "same";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  return "differ at byte " + std::to_string(at) + ":\n" + a.substr(from, 160) + "\n---\n" +
         b.substr(from, 160);
}

// The sweep is large enough to be taken side by side on this machine.
bool side_by_side_here(const std::string& path) {
  MeasurementFile file;
  if (read_measurement_file(path.c_str(), file)) return false;
  const SweepSize size = sweep_size(file.frequencies);
  return frequencies_per_block(size) < size.frequencies;
}

TEST(SweepSideBySide, OnlyASweepWorthTheThreadsIsSplit) {
  struct Case {
    SweepSize size;
    bool split;  // when the run may use two CPUs or more
  };
  const Case cases[] = {
      {{3, 3000, 1000}, false},      // too few frequencies
      {{4, 48, 12}, false},          // too few measurements for two threads
      {{10, 100000, 10000}, false},  // each frequency runs its own passes side by side
      {{100, 1200, 12}, true},       // the 100 x 12 sweep
      {{4, 2 * kMeasurementsPerThread, 60}, true},
  };
  const bool threads = available_workers() > 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.frequencies) + " frequencies, " +
                 std::to_string(c.size.measurements) + " measurements");
    const std::size_t per_block = frequencies_per_block(c.size);
    EXPECT_GE(per_block, 1u);
    EXPECT_EQ(per_block < c.size.frequencies, c.split && threads);
    if (per_block < c.size.frequencies) {
      // No more threads than the measurements are worth.
      const std::size_t blocks = (c.size.frequencies + per_block - 1) / per_block;
      EXPECT_GE(blocks, 2u);
      EXPECT_LE(std::min<std::size_t>(blocks, static_cast<std::size_t>(available_workers())),
                c.size.measurements / kMeasurementsPerThread);
    }
  }
}

TEST(SweepSideBySide, InProcessTheSameOnOneThreadAndOnMany) {
  if (cpus_of_this_thread() < 2) GTEST_SKIP() << "one CPU available: no threads to compare";
  const TempDir dir;
  dir.write_file("sweep.txt", varied_sweep());
  const std::string path = dir.path() + "/sweep.txt";
  ASSERT_TRUE(side_by_side_here(path));
  for (std::vector<std::string> args : kOutputs) {
    args.push_back(path);
    SCOPED_TRACE(::testing::PrintToString(args));
    CapturedRun alone;
    {
      const OneCpu one;
      ASSERT_TRUE(one.held());
      ASSERT_FALSE(side_by_side_here(path));
      alone = run_report_captured(args);
    }
    const CapturedRun many = run_report_captured(args);
    EXPECT_EQ(alone.status, many.status);
    EXPECT_EQ(alone.err, many.err);
    EXPECT_EQ(difference(alone.out, many.out), "same");
    EXPECT_GT(many.out.size(), 1000u);
  }
}

TEST(SweepSideBySide, ThroughTheProgramTheSameOnOneCpuAndOnMany) {
  if (cpus_of_this_thread() < 2) GTEST_SKIP() << "one CPU available: no threads to compare";
  const TempDir dir;
  dir.write_file("sweep.txt", varied_sweep());
  std::vector<std::vector<std::string>> outputs = kOutputs;
  outputs.push_back({"--plot", "plot.svg"});
  outputs.push_back({"--svg", "chart.svg"});
  for (std::vector<std::string> args : outputs) {
    args.push_back("sweep.txt");
    SCOPED_TRACE(::testing::PrintToString(args));
    const bool writes_file = args.front() == "--plot" || args.front() == "--svg";
    ChildResult alone;
    std::string alone_file;
    {
      const OneCpu one;
      ASSERT_TRUE(one.held());
      alone = nf::testing::run_report(dir, args);
      if (writes_file) {
        alone_file = nf::testing::read_file(dir.path() + "/" + args[1]);
        std::remove((dir.path() + "/" + args[1]).c_str());
      }
    }
    const ChildResult many = nf::testing::run_report(dir, args);
    EXPECT_EQ(alone.exit_status, many.exit_status);
    EXPECT_EQ(alone.err, many.err);
    EXPECT_EQ(difference(alone.out, many.out), "same");
    if (writes_file) {
      const std::string many_file = nf::testing::read_file(dir.path() + "/" + args[1]);
      std::remove((dir.path() + "/" + args[1]).c_str());
      EXPECT_EQ(difference(alone_file, many_file), "same");
      EXPECT_GT(many_file.size(), 1000u);
    } else {
      EXPECT_GT(many.out.size(), 1000u);
    }
  }
}

}  // namespace
}  // namespace nf::report
