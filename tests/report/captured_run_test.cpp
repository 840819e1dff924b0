// run_report_captured, the in-process run the Python module's report()
// calls: the executable's status, standard output and messages, byte for
// byte, and the same again from several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "report/command/cli.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::TempDir;

const nf::testing::Device kDevice{0.8, 0.12, 0.45, 60.0};

// Absolute paths: the in-process run reads them from the test's folder.
std::vector<std::vector<std::string>> argument_sets(const TempDir& dir) {
  const std::string m = dir.path() + "/m.txt";
  const std::string few = dir.path() + "/few.txt";
  return {
      {"--json", m},
      {"--json", "--circle", "2.5", "--nf", "0.3@45", "--sigma-nf", "0.1", m},
      {"--json", "--monte-carlo", "60", "--seed", "5", "--physical", m},
      {m},                                // the table
      {"--json", "--strict", few},        // status 4: the pattern of four points is warned
      {"--json", "--sigma-nf", "20", m},  // status 2: beyond the range
      {"--json", dir.path() + "/missing.txt"},
      {"--bogus"},
  };
}

void write_files(const TempDir& dir) {
  nf::testing::Noise noise(3);
  dir.write_file("m.txt", nf::testing::measurement_file(kDevice, 9, &noise, 0.02));
  dir.write_file("few.txt", "0 0 2.05\n0.3 0 1.92\n0.3 90 1.92\n0.5 180 2.93\n");
}

TEST(CapturedRun, GivesTheExecutablesStatusOutputAndMessages) {
  const TempDir dir;
  write_files(dir);
  int refused = 0;
  for (const std::vector<std::string>& args : argument_sets(dir)) {
    const ChildResult child = nf::testing::run_report(dir, args);
    const CapturedRun run = run_report_captured(args);
    EXPECT_EQ(run.status, child.exit_status) << args.back();
    EXPECT_EQ(run.out, child.out) << args.back();
    EXPECT_EQ(run.err, child.err) << args.back();
    if (run.status != 0) ++refused;
  }
  EXPECT_EQ(refused, 4);  // strict, range, missing file, unknown option
}

TEST(CapturedRun, WritesNoFile) {
  const TempDir dir;
  write_files(dir);
  const std::string m = dir.path() + "/m.txt";
  const std::string svg = dir.path() + "/chart.svg";
  const CapturedRun run = run_report_captured({"--svg", svg, m});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "noisefit-report: --svg: a run kept in memory writes no file\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"few.txt", "m.txt"}));
  // On standard output, in place of the report, it is no file.
  const CapturedRun on_output = run_report_captured({"--svg", "-", m});
  EXPECT_EQ(on_output.status, 0);
  EXPECT_EQ(on_output.out.rfind("<?xml", 0), 0u) << on_output.out.substr(0, 40);
}

TEST(CapturedRun, RunsInSeveralThreadsAtOnce) {
  const TempDir dir;
  write_files(dir);
  const std::vector<std::vector<std::string>> sets = argument_sets(dir);
  std::vector<CapturedRun> expected;
  for (const std::vector<std::string>& args : sets) expected.push_back(run_report_captured(args));
  constexpr int kThreads = 6;
  constexpr int kRounds = 4;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < sets.size(); ++k) {
          const std::size_t i = (k + static_cast<std::size_t>(t)) % sets.size();
          const CapturedRun run = run_report_captured(sets[i]);
          if (run.status != expected[i].status || run.out != expected[i].out ||
              run.err != expected[i].err) {
            ++mismatches[static_cast<std::size_t>(t)];
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
}  // namespace nf::report
