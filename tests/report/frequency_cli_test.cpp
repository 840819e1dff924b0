// Frequencies through the real executable: every frequency is the decimal its
// file or argument wrote, in double precision, scaled by its unit in decimal.
// Two frequencies 108 Hz apart at 10 GHz stay two; a frequency is written
// back (table, Touchstone block, JSON) with the digits it was read with; the
// same frequency written in two units is one frequency, so a bench file at
// 0.534 GHz covers a measurement at 534 MHz. The JSON is read by Python's
// strict parser, where every frequency must come out as a float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "report_exe.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::run_child;
using nf::testing::run_report;
using nf::testing::TempDir;

// Thirteen measurements of one device (NFmin 0.8 dB, Rn 15 ohm, Gopt
// 0.4 at 60 degrees): the centre, six points at 0.35 and six at 0.7.
std::vector<std::string> device_rows() {
  const double fmin = std::pow(10.0, 0.08);
  const double rn = 0.3;
  const double go_re = 0.4 * std::cos(M_PI / 3.0);
  const double go_im = 0.4 * std::sin(M_PI / 3.0);
  std::vector<std::string> rows;
  const double points[13][2] = {{0, 0},      {0.35, 0},   {0.35, 60}, {0.35, 120}, {0.35, 180},
                                {0.35, 240}, {0.35, 300}, {0.7, 30},  {0.7, 90},   {0.7, 150},
                                {0.7, 210},  {0.7, 270},  {0.7, 330}};
  for (const auto& p : points) {
    const double re = p[0] * std::cos(p[1] * M_PI / 180.0);
    const double im = p[0] * std::sin(p[1] * M_PI / 180.0);
    const double d2 = (re - go_re) * (re - go_re) + (im - go_im) * (im - go_im);
    const double one_plus = (1 + go_re) * (1 + go_re) + go_im * go_im;
    const double f = fmin + 4 * rn * d2 / ((1 - p[0] * p[0]) * one_plus);
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %.4f", p[0], p[1], 10 * std::log10(f));
    rows.push_back(text);
  }
  return rows;
}

std::string sweep_file(const char* unit, const std::vector<std::string>& freqs) {
  std::string out = std::string("# ") + unit + "\n";
  for (const std::string& f : freqs) {
    for (const std::string& row : device_rows()) out += f + " " + row + "\n";
  }
  return out;
}

std::string one_frequency_file() {
  std::string out;
  for (const std::string& row : device_rows()) out += row + "\n";
  return out;
}

// A strict JSON reading: no NaN or Infinity, no duplicate keys, and every
// frequency a float, so a frequency written "1950000000" (an int to Python)
// where another is "2e+09" (a float) fails. Prints the sweep's frequencies,
// one a line, as Python's repr of the float read.
const std::string kFrequenciesOfTheJson = std::string(nf::testing::kStrictJsonHead) +
                                          "for f in d['frequencies']:\n"
                                          "    assert type(f['freq_hz']) is float, f['freq_hz']\n"
                                          "    print('FREQ', repr(f['freq_hz']))\n";

std::vector<std::string> json_frequencies(const TempDir& dir, const std::string& json) {
  dir.write_file("out.json", json);
  dir.write_file("check.py", kFrequenciesOfTheJson);
  const ChildResult check =
      run_child(nf::testing::python3(), {"check.py", "out.json"}, "", dir.path(), 60.0);
  EXPECT_EQ(check.exit_status, 0) << check.err << check.out;
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = check.out.find("FREQ ", at)) != std::string::npos) {
    const std::size_t end = check.out.find('\n', at);
    out.push_back(check.out.substr(at + 5, end - at - 5));
    at = end;
  }
  return out;
}

TEST(FrequenciesThroughTheProgram, TwoFrequencies108HzApartStayTwoAndKeepTheirDigits) {
  TempDir dir;
  dir.write_file("hz.txt", sweep_file("Hz", {"10012500000", "10012500108"}));
  const ChildResult table = run_report(dir, {"hz.txt"});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  EXPECT_NE(table.out.find("hz.txt, 2 frequencies (10.0125 GHz to 10.012500108 GHz), 26 "
                           "measurements\n"),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("\nat 10.0125 GHz: 13 measurements"), std::string::npos);
  EXPECT_NE(table.out.find("\nat 10.012500108 GHz: 13 measurements"), std::string::npos);
  // The summary's frequency column is as wide as its longest frequency.
  EXPECT_NE(table.out.find("\n           frequency  NFmin dB"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("\n         10.0125 GHz     0.800"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("\n    10.012500108 GHz     0.800"), std::string::npos) << table.out;

  const ChildResult touchstone = run_report(dir, {"hz.txt", "--touchstone"});
  ASSERT_EQ(touchstone.exit_status, 0) << touchstone.err;
  EXPECT_NE(touchstone.out.find("\n10012500000 0.8"), std::string::npos) << touchstone.out;
  EXPECT_NE(touchstone.out.find("\n10012500108 0.8"), std::string::npos) << touchstone.out;

  const ChildResult json = run_report(dir, {"hz.txt", "--json"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  EXPECT_EQ(json_frequencies(dir, json.out),
            (std::vector<std::string>{"10012500000.0", "10012500108.0"}));
}

TEST(FrequenciesThroughTheProgram, OneFrequencyWrittenInTwoWaysIsOne) {
  // 2.4, 2.40 and 24e-1 GHz are one frequency; 1.95 GHz another. Every
  // frequency in the JSON is a float, whether whole or not in Hz.
  TempDir dir;
  dir.write_file("ghz.txt", sweep_file("GHz", {"2.4", "1.95"}) +
                                sweep_file("GHz", {"2.40", "24e-1"}).substr(6));
  const ChildResult json = run_report(dir, {"ghz.txt", "--json"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  EXPECT_EQ(json_frequencies(dir, json.out),
            (std::vector<std::string>{"1950000000.0", "2400000000.0"}));
  const ChildResult table = run_report(dir, {"ghz.txt"});
  EXPECT_NE(table.out.find("\nat 2.4 GHz: 39 measurements"), std::string::npos) << table.out;

  // A frequency with a fraction of a hertz keeps it.
  dir.write_file("fraction.txt", sweep_file("kHz", {"1.0000005", "2"}));
  const ChildResult fraction = run_report(dir, {"fraction.txt", "--json"});
  ASSERT_EQ(fraction.exit_status, 0) << fraction.err;
  EXPECT_EQ(json_frequencies(dir, fraction.out), (std::vector<std::string>{"1000.0005", "2000.0"}));
}

TEST(FrequenciesThroughTheProgram, ABareFreqIsAnyDoubleAboveZeroAndRefusalsSayWhy) {
  TempDir dir;
  dir.write_file("one.txt", one_frequency_file());
  // Beyond the range of a single, within a double's: held in Hz exactly.
  const ChildResult big = run_report(dir, {"one.txt", "--touchstone", "--freq", "3.5e38"});
  ASSERT_EQ(big.exit_status, 0) << big.err;
  EXPECT_EQ(big.out.rfind("3.5e38 0.8", 0), 0u) << big.out;
  const ChildResult fine = run_report(dir, {"one.txt", "--touchstone", "--freq", "10.012500108"});
  ASSERT_EQ(fine.exit_status, 0) << fine.err;
  EXPECT_EQ(fine.out.rfind("10.012500108 0.8", 0), 0u) << fine.out;
  const std::pair<const char*, const char*> refused[] = {
      {"1e400", "--freq 1e400: the frequency is beyond the range of a double"},
      {"1e-400",
       "--freq 1e-400: the frequency is too small to be held (below the smallest double, it reads "
       "as 0)"},
      {"0", "--freq 0: the frequency must be a positive number"},
      {"-2", "--freq -2: the frequency must be a positive number"},
  };
  for (const auto& [value, message] : refused) {
    const ChildResult r = run_report(dir, {"one.txt", "--touchstone", "--freq", value});
    EXPECT_EQ(r.exit_status, 2) << value;
    EXPECT_EQ(r.err, std::string("noisefit-report: ") + message + " (see --help)\n") << value;
  }
}

// A bench file of one frequency, in its own unit.
std::string one_point_network(const char* unit, const char* freq) {
  return std::string("# ") + unit + " S MA R 50\n" + freq +
         " 0.1 10 0.891 -35 0.891 -35 0.12 -20\n";
}

TEST(FrequenciesThroughTheProgram, AFrequencyWrittenInAnotherUnitIsTheSameFrequency) {
  TempDir dir;
  dir.write_file("f534.s2p", one_point_network("MHz", "534"));
  dir.write_file("g534.s2p", one_point_network("GHz", "0.534"));
  dir.write_file("k534.s2p", one_point_network("kHz", "534000"));
  dir.write_file("one.txt", one_frequency_file());
  dir.write_file("ghz.txt", sweep_file("GHz", {"0.534"}));
  dir.write_file("mhz.txt", sweep_file("MHz", {"534"}));
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  };
  const Case cases[] = {
      {{"one.txt", "--freq", "534MHz", "--input-network", "f534.s2p"},
       "noisefit-report: one.txt, 13 measurements"},
      {{"one.txt", "--freq", "534MHz", "--input-network", "g534.s2p"},
       "noisefit-report: one.txt, 13 measurements"},
      {{"one.txt", "--freq", "0.534", "--input-network", "f534.s2p"},
       "noisefit-report: one.txt, 13 measurements"},
      {{"one.txt", "--freq", "534000000Hz", "--input-network", "k534.s2p"},
       "noisefit-report: one.txt, 13 measurements"},
      {{"ghz.txt", "--input-network", "f534.s2p"},
       "noisefit-report: ghz.txt, 1 frequency (534 MHz), 13 measurements"},
      {{"ghz.txt", "--input-network", "k534.s2p"},
       "noisefit-report: ghz.txt, 1 frequency (534 MHz), 13 measurements"},
      {{"mhz.txt", "--input-network", "g534.s2p"},
       "noisefit-report: mhz.txt, 1 frequency (534 MHz), 13 measurements"},
  };
  for (const Case& c : cases) {
    const ChildResult r = run_report(dir, c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    ASSERT_EQ(r.exit_status, 0) << shown << r.err;
    EXPECT_EQ(r.out.rfind(c.first_line, 0), 0u) << shown << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("bench corrections at 534 MHz, applied before the fit"), std::string::npos)
        << shown;
  }

  // --merge-s2p: 534 MHz against an IN in GHz whose first frequency it is.
  dir.write_file("in.s2p",
                 "# GHz S MA R 50\n0.534 0.1 10 0.891 -35 0.891 -35 0.12 -20\n"
                 "0.6 0.1 10 0.891 -35 0.891 -35 0.12 -20\n");
  const ChildResult merged = run_report(
      dir, {"one.txt", "--freq", "534MHz", "--merge-s2p", "in.s2p", "--output", "o.s2p"});
  ASSERT_EQ(merged.exit_status, 0) << merged.err;
  EXPECT_NE(nf::testing::read_file(dir.path() + "/o.s2p").find("\n0.534 0.8"), std::string::npos);
}

}  // namespace
}  // namespace nf::report
