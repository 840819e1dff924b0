// One pipeline for a file of one frequency and for a sweep, through the real
// program: the places where the two runs of the fit used to disagree with
// each other or with themselves.
//   - What a --strict refusal leaves on standard output when an output
//     (--svg -) takes standard output: nothing, for every check (the
//     goodness-of-fit and bench-interpolation refusals used to write the
//     report's text there, where the chart belongs).
//   - --touchstone with a bare --freq and --merge-s2p: the line on standard
//     output and the merged file give the same frequency (the line used to
//     take the bare number in GHz while the file took it in IN's unit).
//   - IN of --merge-s2p is read with the inputs, before the fit: a bad IN is
//     refused (status 2) before a --strict refusal, in either form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "report_exe.h"
#include "support/child_process.h"
#include "synthetic.h"

namespace {

using nf::testing::ChildResult;
using nf::testing::run_report;
using nf::testing::TempDir;

const nf::testing::Device kDevice{3.0, 0.8, 0.2, 100.0};  // Rn 40 ohm

// Noise factors written where noise figures in dB belong: the physical check
// passes, the pattern is not warned, the residuals fail the chi-square test.
std::string factors_file() {
  return nf::testing::noise_factors_file(kDevice);
}

// The same measurements as a sweep of one frequency.
std::string as_sweep(const std::string& single) {
  std::string text = "# GHz\n";
  std::size_t at = 0;
  while (at < single.size()) {
    const std::size_t end = single.find('\n', at);
    text += "2 " + single.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return text;
}

// A two-port in MHz from 1 to 3 GHz, no noise block.
constexpr char kInMhz[] =
    "# MHz S MA R 50\n"
    "1000 0.1 0 0.9 -10 0.01 0 0.1 0\n"
    "2000 0.1 0 0.9 -20 0.01 0 0.1 0\n"
    "3000 0.1 0 0.9 -30 0.01 0 0.1 0\n";

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    nf::testing::Noise noise(3);
    four_ = "0 0 2.05\n0.3 0 1.92\n0.3 90 1.92\n0.5 180 2.93\n";  // a warned pattern
    seven_ = nf::testing::measurement_file(kDevice, 7, &noise, 0.02);
    dir_.write_file("four.txt", four_);
    dir_.write_file("four-sweep.txt", as_sweep(four_));
    dir_.write_file("seven.txt", seven_);
    dir_.write_file("factors.txt", factors_file());
    dir_.write_file("factors-sweep.txt", as_sweep(factors_file()));
    dir_.write_file("in.s2p", kInMhz);
    dir_.write_file("bad.s2p", "# MHz S MA R 50\n1000 0.1 0 0.9\n");
  }
  TempDir dir_;
  std::string four_;
  std::string seven_;
};

// Each --strict refusal, with the chart on standard output: exit 4, the
// refusal on standard error, nothing on standard output.
TEST_F(Pipeline, AStrictRefusalLeavesStandardOutputEmptyWhenAnOutputTakesIt) {
  struct Case {
    const char* file;
    const char* refusal;  // the start of the message
  };
  const Case cases[] = {
      {"four.txt", "noisefit-report: four.txt: the pattern is warned: "},
      {"four-sweep.txt", "noisefit-report: four-sweep.txt: the pattern is warned at 2 GHz: "},
      {"factors.txt",
       "noisefit-report: factors.txt: the residuals are larger than the declared "
       "uncertainties allow (chi-square p "},
      {"factors-sweep.txt",
       "noisefit-report: factors-sweep.txt: the residuals are larger than the declared "
       "uncertainties allow (chi-square p < 0.001) at 2 GHz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ChildResult table = run_report(dir_, {c.file, "--strict"});
    EXPECT_EQ(table.exit_status, 4) << table.err;
    EXPECT_EQ(table.err.rfind(c.refusal, 0), 0u) << table.err;
    EXPECT_NE(table.out, "");  // without an output on standard output: the report
    const ChildResult chart = run_report(dir_, {c.file, "--strict", "--svg", "-"});
    EXPECT_EQ(chart.exit_status, 4) << chart.err;
    EXPECT_EQ(chart.err.rfind(c.refusal, 0), 0u) << chart.err;
    EXPECT_EQ(chart.out, "");
  }
}

// The line on standard output and the merged file's noise line: the one
// frequency, 1950 MHz (1.95 in the line's GHz, 1950 in IN's MHz).
TEST_F(Pipeline, TheTouchstoneLineAndTheMergedFileGiveOneFrequencyForABareFreq) {
  const ChildResult r = run_report(dir_, {"seven.txt", "--touchstone", "--freq", "1950",
                                          "--merge-s2p", "in.s2p", "--output", "out.s2p"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("1.95 ", 0), 0u) << r.out;
  const std::string merged = nf::testing::read_file(dir_.path() + "/out.s2p");
  const std::string values = r.out.substr(5, r.out.find('\n') - 5);
  EXPECT_NE(merged.find("\n1950 " + values + "\n"), std::string::npos) << merged << r.out;
  // With a unit: the same bytes.
  std::filesystem::remove(dir_.path() + "/out.s2p");
  const ChildResult unit = run_report(dir_, {"seven.txt", "--touchstone", "--freq", "1950MHz",
                                             "--merge-s2p", "in.s2p", "--output", "out.s2p"});
  ASSERT_EQ(unit.exit_status, 0) << unit.err;
  EXPECT_EQ(unit.out, r.out);
  EXPECT_EQ(nf::testing::read_file(dir_.path() + "/out.s2p"), merged);
}

// A bad IN is refused with the inputs, before the fit and its --strict
// checks: status 2, IN named, nothing on standard output, in either form.
TEST_F(Pipeline, ABadInIsRefusedBeforeTheFit) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"four.txt", "--strict", "--freq", "2GHz", "--merge-s2p", "bad.s2p",
                                 "--output", "out.s2p"},
        std::vector<std::string>{"four-sweep.txt", "--strict", "--merge-s2p", "bad.s2p", "--output",
                                 "out.s2p"}}) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> good = args;
    good[good.size() - 3] = "in.s2p";  // with a good IN: the --strict refusal
    const ChildResult strict = run_report(dir_, good);
    EXPECT_EQ(strict.exit_status, 4) << strict.err;
    const ChildResult r = run_report(dir_, args);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("noisefit-report: bad.s2p", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/out.s2p"));
  }
}

}  // namespace
