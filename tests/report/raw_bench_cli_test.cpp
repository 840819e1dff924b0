// From the bench's raw data to the device, through the real executable: a
// tuner bench cascaded in scikit-rf (tests/report/raw_bench_cascade.py:
// mismatched noise source, lossy tuner states at 296.5 K, a transistor, a
// noisy receiver) is measured as Y factors and as hot and cold powers; the
// receiver is calibrated by the program (a fit without --dut, written into
// the receiver's Touchstone file by --merge-s2p), then the transistor is
// measured through it and must come back. Negative controls (290 K in place
// of Ta, the ENR 0.1 dB off, the receiver left out) must miss. Then every
// refusal of the tuner file, the ENR table, the raw layouts and the options.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report_exe.h"
#include "support/child_process.h"
#include "support/optional_tools.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::read_file;
using nf::testing::TempDir;
using Cplx = std::complex<double>;

// One frequency's noise parameters, used for the cascade's truth as well as the program's fit, so
// the two can be subtracted field by field. NFmin is in dB, Gopt is a complex reflection
// coefficient, and Rn is in ohms, not divided by 50.
struct Parameters {
  double nfmin_db = 0.0;
  Cplx gopt;
  double rn_ohm = 0.0;
};

// The sweep's fit per frequency from a JSON file read strictly.
constexpr const char* kReadSweep = R"(import json, math, sys
def no_constant(c): raise ValueError('constant ' + c)
def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    assert len(keys) == len(set(keys)), keys
    return dict(pairs)
d = json.loads(open(sys.argv[1]).read(), parse_constant=no_constant,
               object_pairs_hook=no_duplicates)
for f in d['frequencies']:
    assert not f['failed'], f
    fit = f['fit']
    print('result: fit', repr(f['freq_hz']), repr(10 * math.log10(fit['fmin'])),
          repr(fit['gamma_opt']['re']), repr(fit['gamma_opt']['im']), repr(fit['rn_ohm']))
    if 'raw' not in f:
        continue
    assert f['raw']['t_ambient_k'] == f['input']['measurements'][0]['tuner_plane']['t_cold_k']
    for m in f['input']['measurements']:
        t = m['tuner_plane']
        print('result: step', repr(f['freq_hz']), t['state'], repr(t['y_db']),
              repr(t['gamma_s']['re']), repr(t['gamma_s']['im']), repr(t['ga_db']),
              repr(t['t_hot_k']), repr(t['f']))
)";

// Runs the cascade script in the test's own directory, then drives the executable on the files it
// left there. A test builds a command line with raw_args, optionally turns a receiver run into a
// Touchstone file with calibrate, reads a device or receiver fit with fitted, and hands that to
// errors for comparison with truth_.
class RawBenchProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    NF_NEEDS_TOOL(nf::testing::skrf_available(), "python3 cannot import skrf (python3-scikit-rf)");
    const ChildResult run = nf::testing::run_python(
        {std::string(NOISEFIT_SOURCE_DIR) + "/tests/report/raw_bench_cascade.py"}, dir_.path(),
        120.0);
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // with half-written input files.
    ASSERT_EQ(run.exit_status, 0) << run.err << run.out;
    // The reader script goes into the test's directory because later calls name it by the relative
    // path read_sweep.py and run Python there.
    dir_.write_file("read_sweep.py", kReadSweep);
    std::istringstream truth(read_file(dir_.path() + "/truth.txt"));
    std::string part;
    double f = 0.0;
    Parameters p;
    double re = 0.0;
    double im = 0.0;
    // A line is six words: part, frequency, NFmin in dB, Gopt as real and imaginary parts, Rn in
    // ohms. Reading stops at the first line that does not fit this pattern; the size checks below
    // catch a truth that was cut short.
    while (truth >> part >> f >> p.nfmin_db >> re >> im >> p.rn_ohm) {
      p.gopt = Cplx(re, im);
      truth_[part][f] = p;
    }
    // A part that is absent from the file is created empty by operator[] and fails here with size
    // 0. errors() relies on these three frequencies being present.
    ASSERT_EQ(truth_["dut"].size(), 3u);
    ASSERT_EQ(truth_["rx"].size(), 3u);
  }

  // The options of the raw stage, with the bench's ambient temperature and
  // noise source reflection unless told otherwise.
  static std::vector<std::string> raw_args(const std::string& file, const std::string& enr,
                                           bool with_ta) {
    // The raw file comes first, then options. Without with_ta the --t-ambient option is left out
    // altogether and the program works at 290 K, which the negative controls use. The source
    // reflection is written magnitude@angle.
    std::vector<std::string> args = {file, "--tuner",        "tuner.tun", "--enr",
                                     enr,  "--source-gamma", "0.04@35"};
    if (with_ta) args.insert(args.end(), {"--t-ambient", "296.5"});
    return args;
  }

  ChildResult run(std::vector<std::string> args) {
    return nf::testing::run_report(dir_, args, "", 30.0);
  }

  // Runs with --json into name and reads the fit per frequency.
  std::map<double, Parameters> fitted(std::vector<std::string> args, const std::string& name) {
    // args is a copy, so adding --json does not reach the caller's list, which some tests use
    // again for a second run.
    args.push_back("--json");
    const ChildResult r = run(args);
    // EXPECT rather than ASSERT, because googletest's fatal assertions can only return from a void
    // function. After a failed run the code carries on, and the map that comes back short of
    // frequencies is reported again by errors().
    EXPECT_EQ(r.exit_status, 0) << r.err;
    dir_.write_file(name, r.out);
    const ChildResult read = nf::testing::run_python({"read_sweep.py", name}, dir_.path());
    EXPECT_EQ(read.exit_status, 0) << read.err;
    std::map<double, Parameters> out;
    std::istringstream in(read.out);
    std::string line;
    while (std::getline(in, line)) {
      // rfind with position 0 is a prefix test. For raw data the reader also prints "step" lines,
      // which are passed over here and read by the test of the steps.
      if (line.rfind("fit ", 0) != 0) continue;
      std::istringstream words(line.substr(4));
      double f = 0.0;
      Parameters p;
      double re = 0.0;
      double im = 0.0;
      words >> f >> p.nfmin_db >> re >> im >> p.rn_ohm;
      p.gopt = Cplx(re, im);
      // The key is the exact double. The reader prints with repr, which round-trips, so a
      // frequency the program kept unchanged finds its entry in truth_. Two fits at one frequency
      // would collapse into one entry and show up in the count.
      out[f] = p;
    }
    return out;
  }

  // The largest errors against the truth of part: NFmin dB, |dGopt|, Rn ohm.
  struct Errors {
    // The errors start at zero, so a comparison over no frequencies at all would look perfect. The
    // count check in errors() is what reports that situation.
    double nfmin_db = 0.0;
    double gopt = 0.0;
    double rn_ohm = 0.0;
    // All three limits must hold together; a negative control therefore counts as a miss as soon
    // as one of the three quantities is outside its limit.
    bool within() const { return nfmin_db <= 2e-3 && gopt <= 2e-3 && rn_ohm <= 0.05; }
  };
  // Each quantity keeps its own maximum over the frequencies, so the three numbers returned may
  // come from different frequencies. std::fmax drops a NaN operand, so a NaN would not show here;
  // the JSON reader's refusal of NaN and Infinity constants has to stop it earlier.
  Errors errors(const std::map<double, Parameters>& got, const std::string& part) {
    Errors e;
    EXPECT_EQ(got.size(), 3u);
    for (const auto& [f, p] : got) {
      // A frequency that truth_ lacks is not an exception: operator[] adds an entry of zeros, and
      // the fit is compared with those. This insertion is also why the method cannot be const.
      const Parameters& t = truth_[part][f];
      e.nfmin_db = std::fmax(e.nfmin_db, std::fabs(p.nfmin_db - t.nfmin_db));
      // The distance is taken in the complex plane, so an error in the angle of Gopt counts as
      // well as one in its magnitude.
      e.gopt = std::fmax(e.gopt, std::abs(p.gopt - t.gopt));
      e.rn_ohm = std::fmax(e.rn_ohm, std::fabs(p.rn_ohm - t.rn_ohm));
    }
    return e;
  }

  // Calibrates the receiver from file into out (--merge-s2p).
  void calibrate(const std::string& file, const std::string& enr, bool with_ta,
                 const std::string& out) {
    // No --dut is given, so what gets fitted is the receiver behind the tuner. --merge-s2p names
    // the file with the receiver's S-parameters, and the file written to out is what a later run
    // takes as --receiver.
    std::vector<std::string> args = raw_args(file, enr, with_ta);
    args.insert(args.end(), {"--merge-s2p", "rx_s.s2p", "--output", out, "--force"});
    const ChildResult r = run(args);
    // ASSERT leaves this function only, not the test that called it. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they do not go on to a receiver file that was not written.
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }

  static void show(const char* what, const Errors& e) {
    std::printf("%-44s NFmin %.2e dB, Gopt %.2e, Rn %.2e ohm\n", what, e.nfmin_db, e.gopt,
                e.rn_ohm);
  }

  TempDir dir_;
  // Part ("dut" or "rx") to frequency to parameters, as read from truth.txt. The frequency has to
  // be in Hz, since errors() looks it up with the freq_hz of the JSON.
  std::map<std::string, std::map<double, Parameters>> truth_;
};

TEST_F(RawBenchProgram, ReceiverCalibrationThenTheDeviceFromYFactorsAndPowers) {
  // The receiver's calibration: its own noise parameters at the tuner plane.
  const Errors rx_y = errors(fitted(raw_args("rx_y.txt", "enr.txt", true), "rx_y.json"), "rx");
  // The same receiver given as hot and cold powers, held to the same limits as the Y factors, so
  // both raw layouts are checked on their own before a device is measured through them.
  const Errors rx_hc =
      errors(fitted(raw_args("rx_hotcold.txt", "enr.txt", true), "rx_hc.json"), "rx");
  show("receiver from Y factors:", rx_y);
  show("receiver from hot/cold powers (W):", rx_hc);
  EXPECT_TRUE(rx_y.within());
  EXPECT_TRUE(rx_hc.within());

  // Written into the receiver's file, then the device through it.
  ASSERT_NO_FATAL_FAILURE(calibrate("rx_y.txt", "enr.txt", true, "RX.s2p"));
  ASSERT_NO_FATAL_FAILURE(calibrate("rx_hotcold.txt", "enr.txt", true, "RX_hc.s2p"));
  const std::string rx_file = read_file(dir_.path() + "/RX.s2p");
  EXPECT_NE(rx_file.find("! noise parameters fitted by noisefit-report"), std::string::npos);
  // Each device file is paired with the receiver calibrated from the same kind of data, so the Y
  // factor chain and the power chain stay separate from end to end and an error in one layout
  // cannot be hidden by the other.
  for (const auto& [file, rx] : std::vector<std::pair<std::string, std::string>>{
           {"dut_y.txt", "RX.s2p"}, {"dut_hotcold.txt", "RX_hc.s2p"}}) {
    std::vector<std::string> args = raw_args(file, "enr.txt", true);
    args.insert(args.end(), {"--dut", "dut.s2p", "--receiver", rx});
    const Errors e = errors(fitted(args, file + ".json"), "dut");
    show(("device from " + file + ":").c_str(), e);
    EXPECT_TRUE(e.within()) << file;
  }
}

TEST_F(RawBenchProgram, NegativeControlsMiss) {
  // ENR 0.1 dB off at every frequency.
  std::string enr = read_file(dir_.path() + "/enr.txt");
  std::string off;
  std::istringstream lines(enr);
  std::string line;
  while (std::getline(lines, line)) {
    double f = 0.0;
    double e = 0.0;
    // Lines written as "frequency, ENR" are shifted; comments, the option line and whatever else
    // does not match both numbers are copied as they stand. Looking at line[0] is valid for an
    // empty line too, where it is the terminating null character.
    if (line[0] != '#' && line[0] != '!' && std::sscanf(line.c_str(), "%lf, %lf", &f, &e) == 2) {
      char text[96];
      // 17 significant digits carry a double through text unchanged, so the ENR moves by 0.1 dB
      // and the frequency not at all. The last column is the table's optional uncertainty in dB.
      std::snprintf(text, sizeof text, "%.17g %.17g 0.1", f, e + 0.1);
      line = text;
    }
    off += line + "\n";
  }
  dir_.write_file("enr_off.txt", off);

  ASSERT_NO_FATAL_FAILURE(calibrate("rx_y.txt", "enr.txt", true, "RX.s2p"));
  // The two wrong assumptions go into the receiver's calibration as well as the device run below.
  // The controls thus show that the same mistake made in both runs does not cancel out.
  ASSERT_NO_FATAL_FAILURE(calibrate("rx_y.txt", "enr.txt", false, "RX_290.s2p"));
  ASSERT_NO_FATAL_FAILURE(calibrate("rx_y.txt", "enr_off.txt", true, "RX_off.s2p"));
  struct Control {
    const char* what;
    const char* enr;
    bool with_ta;
    const char* receiver;  // nullptr: left out
  };
  for (const Control& c :
       {Control{"290 K in place of Ta (both runs):", "enr.txt", false, "RX_290.s2p"},
        Control{"ENR 0.1 dB off (both runs):", "enr_off.txt", true, "RX_off.s2p"},
        Control{"receiver left out:", "enr.txt", true, nullptr}}) {
    std::vector<std::string> args = raw_args("dut_y.txt", c.enr, c.with_ta);
    // With the receiver left out, --dut goes too: the fit then describes device and receiver
    // together, and the receiver's share of the noise stays in the result.
    if (c.receiver != nullptr)
      args.insert(args.end(), {"--dut", "dut.s2p", "--receiver", c.receiver});
    const Errors e = errors(fitted(args, "control.json"), "dut");
    show(c.what, e);
    // An empty result has zero errors and would count as within the limits, so a run that produced
    // nothing cannot pass here as a miss.
    EXPECT_FALSE(e.within()) << c.what;
  }
}

// Noise figures measured through a fixture at 296.5 K, before the device and
// between device and receiver: --t-ambient takes the fixture's own noise
// off; at 290 K the device comes out worse (before it by 0.055 dB, after it,
// behind the device's 19 dB of gain, by 0.0015 dB).
TEST_F(RawBenchProgram, FixturesAtTheAmbientTemperature) {
  // One fixture position: the options without --t-ambient, which the loop adds for the first of
  // its two runs, and the smallest NFmin error the second run must show.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    double miss_at_290_db;  // what NFmin must miss by without --t-ambient
  };
  for (const Case& c : {Case{"input network", {"fix_in.txt", "--input-network", "fix.s2p"}, 0.04},
                        Case{"output network",
                             {"fix_out.txt", "--dut", "dut.s2p", "--output-network", "fix.s2p",
                              "--receiver", "rx_noisy.s2p"},
                             1e-3}}) {
    SCOPED_TRACE(c.what);
    // A copy is extended, so c.args still lacks --t-ambient when it is used below for the 290 K
    // run.
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--t-ambient", "296.5"});
    const Errors at_ta = errors(fitted(args, "fix.json"), "dut");
    const Errors at_290 = errors(fitted(c.args, "fix290.json"), "dut");
    show((std::string(c.what) + " at Ta:").c_str(), at_ta);
    show((std::string(c.what) + " taken at 290 K:").c_str(), at_290);
    // These limits are much tighter than Errors::within(), and have to be: the output network's
    // miss of about 0.0015 dB at 290 K is below the 2e-3 dB that within() accepts, so within()
    // could not tell the two runs apart.
    EXPECT_LE(at_ta.nfmin_db, 2e-5);
    EXPECT_LE(at_ta.gopt, 2e-5);
    EXPECT_LE(at_ta.rn_ohm, 2e-4);
    EXPECT_GT(at_290.nfmin_db, c.miss_at_290_db);
  }
  // The table says which temperature the networks were taken at.
  const ChildResult r = run({"fix_in.txt", "--input-network", "fix.s2p", "--t-ambient", "296.5"});
  // The second term is the fixture's noise in excess of 290 K, and it vanishes at Ta = 290 K,
  // leaving F = Ga F. At 296.5 K with Ga = 0.9, for example, it is 0.1 * 0.0224 = 0.0022, taken
  // off the noise factor.
  EXPECT_NE(r.out.find("input network   fix.s2p (passive, 296.5 K): Gamma' = its output "
                       "reflection, F = Ga F - (1 - Ga)(Ta/290 K - 1)"),
            std::string::npos)
      << r.out;
}

// The steps shown per measurement are those of the cascade: Gamma_s from
// scikit-rf's connection, T_cold the ambient, F the noise factor of what
// follows the tuner.
TEST_F(RawBenchProgram, StepsPerMeasurementInTheJson) {
  // The lambda is called on the spot, just to append --json to the list from raw_args. fitted() is
  // not used because it keeps the "fit" lines and drops the steps wanted here.
  const ChildResult r = run([&] {
    std::vector<std::string> a = raw_args("rx_y.txt", "enr.txt", true);
    a.push_back("--json");
    return a;
  }());
  ASSERT_EQ(r.exit_status, 0) << r.err;
  dir_.write_file("steps.json", r.out);
  const ChildResult read = nf::testing::run_python({"read_sweep.py", "steps.json"}, dir_.path());
  ASSERT_EQ(read.exit_status, 0) << read.err;
  // formula.txt: f, state, S (8), Gamma_ns (2), ENR, Ta, Gamma_s (2), then
  // the receiver's Y and F.
  std::map<std::pair<long, long>, std::vector<double>> truth;
  std::istringstream formula(read_file(dir_.path() + "/formula.txt"));
  std::string row;
  while (std::getline(formula, row)) {
    std::istringstream words(row);
    std::vector<double> v;
    double x = 0.0;
    while (words >> x) v.push_back(x);
    // Keyed by frequency in whole MHz and by state, both rounded, because the row holds them as
    // doubles: 2e9 Hz in state 3 becomes {2000, 3}. The lookup below must round the same way. A
    // row needs at least two numbers for this line to be valid.
    truth[{std::lround(v[0] / 1e6), std::lround(v[1])}] = v;
  }
  int steps = 0;
  std::istringstream text(read.out);
  while (std::getline(text, row)) {
    if (row.rfind("step ", 0) != 0) continue;
    std::istringstream words(row.substr(5));
    double freq = 0.0;
    long state = 0;
    double y_db = 0.0, re = 0.0, im = 0.0, ga_db = 0.0, t_hot = 0.0, f = 0.0;
    // The order of the words is that of the reader's "step" print; a change in one needs the same
    // change in the other.
    words >> freq >> state >> y_db >> re >> im >> ga_db >> t_hot >> f;
    // An unknown frequency or state gives an empty vector from operator[], which the size check
    // reports before an index is used. Of the 20 numbers, 14 and 15 are Gamma_s and 17 is the
    // receiver's F; the last two are Y and F with the device in place and are not used for this
    // receiver-only run.
    const std::vector<double>& t = truth[{std::lround(freq / 1e6), state}];
    ASSERT_EQ(t.size(), 20u) << row;
    EXPECT_NEAR(re, t[14], 1e-15);
    EXPECT_NEAR(im, t[15], 1e-15);
    EXPECT_NEAR(10.0 * std::log10(f), 10.0 * std::log10(t[17]), 1e-12) << row;
    // The table has no T_hot or Ga to compare with, so these are bounds: a source hotter than the
    // ambient stays hotter behind a lossy state, and a passive state's available gain is below 0
    // dB.
    EXPECT_GT(t_hot, 296.5);
    EXPECT_LT(ga_db, 0.0);
    ++steps;
  }
  // Without this count a JSON that showed no steps at all would pass, since the checks above sit
  // inside the loop.
  EXPECT_EQ(steps, 36);
}

}  // namespace
}  // namespace nf::report

namespace nf::report {
namespace {

// A small bench written by hand: four lossy states at 2 and 3 GHz.
constexpr const char* kTuner =
    "! a small tuner\n"
    "# GHz S MA R 50\n"
    "1 2 0.081 120 0.8955 -30 0.8955 -30 0.1 0\n"
    "2 2 0.324 180 0.8249 -30 0.8249 -30 0.4 -60\n"
    "3 2 0.324 60 0.8249 -30 0.8249 -30 0.4 60\n"
    "4 2 0.405 -60 0.7794 -30 0.7794 -30 0.5 180\n"
    "1 3 0.081 105 0.8955 -45 0.8955 -45 0.1 -15\n"
    "2 3 0.324 165 0.8249 -45 0.8249 -45 0.4 -75\n"
    "3 3 0.324 45 0.8249 -45 0.8249 -45 0.4 45\n"
    "4 3 0.405 -75 0.7794 -45 0.7794 -45 0.5 165\n";
// Neither point lies at 2 GHz, so a run at that frequency has to interpolate. The tab on one line
// and the comma on the other exercise both separators.
constexpr const char* kEnr = "# GHz\n1.5\t15.0\n3.5,15.5\n";
constexpr const char* kRawY = "# GHz Y\n2 1 10.1\n2 2 9.8\n2 3 9.9\n2 4 9.2\n";

// One refusal: the three files' contents, the options and the expected message. The message is
// kept without the program's name in front and the newline behind, which the test adds.
struct RawCase {
  const char* name;
  std::string tuner;
  std::string enr;
  std::string raw;
  std::vector<std::string> args;  // after the file; empty: --tuner t.tun --enr e.txt
  std::string message;            // the one line on standard error
};

// Replaces the first occurrence only. A pattern that is not found fails the test and returns the
// text unchanged; otherwise a later edit to the constants could leave a case silently running on
// an unspoilt file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(RawBenchRefusals, EveryMalformedFileGivesOneLineNamingFileLineAndWhat) {
  const std::string t = kTuner;
  const std::string e = kEnr;
  const std::string y = kRawY;
  const std::vector<RawCase> cases = {
      {"tuner line of 9 numbers",
       replaced(t, "1 2 0.081 120 0.8955", "1 2 0.081 0.8955"),
       e,
       y,
       {},
       "t.tun, line 3: 9 numbers; a tuner line is STATE FREQ S11 S21 S12 S22 (10 numbers)"},
      {"tuner state not whole",
       replaced(t, "2 2 0.324", "2.5 2 0.324"),
       e,
       y,
       {},
       "t.tun, line 4: the state \"2.5\" is not a whole number from 1 to 1000000"},
      {"tuner state zero",
       replaced(t, "2 2 0.324", "0 2 0.324"),
       e,
       y,
       {},
       "t.tun, line 4: the state \"0\" is not a whole number from 1 to 1000000"},
      {"tuner state twice at a frequency",
       replaced(t, "1 3 0.081", "1 2.0 0.081"),
       e,
       y,
       {},
       "t.tun, line 7: state 1 is given twice at 2 GHz (first on line 3)"},
      {"tuner state not passive",
       replaced(t, "4 2 0.405 -60 0.7794", "4 2 0.405 -60 0.95"),
       e,
       y,
       {},
       "t.tun, state 4, line 6: the network is not passive at 2 GHz: the largest singular value "
       "of S is 1.0735754740011811, above 1 + 1e-06"},
      {"tuner value no number",
       replaced(t, "0.8249 -30 0.4 -60", "0.8249 x 0.4 -60"),
       e,
       y,
       {},
       "t.tun, line 4: state 2, S12: \"x\" is not a finite decimal number"},
      {"tuner on 75 ohm",
       replaced(t, "R 50", "R 75"),
       e,
       y,
       {},
       "t.tun, line 2: the reference resistance is 75 ohm; only 50 ohm files are read (they are "
       "not renormalised)"},
      {"tuner option line twice", t + "# GHz\n", e, y, {}, "t.tun, line 11: a second option line"},
      {"tuner option line after data",
       replaced(t, "# GHz S MA R 50\n", "") + "# GHz\n",
       e,
       y,
       {},
       "t.tun, line 10: the option line comes after the data"},
      {"state missing",
       t,
       e,
       replaced(y, "2 4 9.2", "2 7 9.2"),
       {},
       "r.txt, line 5: t.tun: no state 7 (the file has 4 states, 1 to 4)"},
      {"frequency outside a state's range",
       t,
       e,
       y + "3.5 1 9\n3.5 2 9\n3.5 3 9\n3.5 4 9\n",
       {},
       "r.txt, line 6: t.tun, state 1: the frequency 3.5 GHz is outside the network data (2 GHz "
       "to 3 GHz)"},
      {"ENR without option line",
       t,
       "1.5 15\n",
       y,
       {},
       "e.txt, line 1: data before the option line (\"# <unit>\")"},
      {"ENR option line word",
       t,
       "# GHz S\n1.5 15\n",
       y,
       {},
       "e.txt, line 1: the option line word \"S\" is not a frequency unit (Hz, kHz, MHz or GHz)"},
      {"ENR line of 4 numbers",
       t,
       "# GHz\n1.5 15 0.1 3\n",
       y,
       {},
       "e.txt, line 2: 4 numbers; an ENR line is FREQ ENR_DB [U_DB]"},
      {"ENR frequencies not increasing",
       t,
       "# GHz\n3.5 15\n1.5 15\n",
       y,
       {},
       "e.txt, line 3: the frequency 1.5 GHz is not above the one before (3.5 GHz)"},
      {"ENR not a number",
       t,
       "# GHz\n1.5 15dB\n",
       y,
       {},
       "e.txt, line 2: the ENR: \"15dB\" is not a finite decimal number"},
      {"ENR outside its range",
       t,
       "# GHz\n2.5 15\n3.5 15\n",
       y,
       {},
       "e.txt: the frequency 2 GHz is outside the ENR table (2.5 GHz to 3.5 GHz)"},
      {"raw state not whole",
       t,
       e,
       replaced(y, "2 3 9.9", "2 3.5 9.9"),
       {},
       "r.txt, line 4: measurement 3: the tuner state 3.5 is not a whole number from 1 to "
       "1000000"},
      {"Y not above 0 dB",
       t,
       e,
       replaced(y, "2 3 9.9", "2 3 0"),
       {},
       "r.txt, line 4: state 3 at 2 GHz: the Y factor 1 (linear) is not above 1"},
      {"cold power in W not above 0",
       t,
       e,
       "# GHz HOTCOLD W\n2 1 1e-9 0\n",
       {},
       "r.txt, line 2: measurement 1: a power in W that is not above zero (hot 1e-9, cold 0)"},
      {"T_hot below T_cold",
       t,
       "# GHz\n1.5 -10\n3.5 -10\n",
       y,
       {"--tuner", "t.tun", "--enr", "e.txt", "--t-ambient", "400"},
       "r.txt, line 2: state 1 at 2 GHz: T_hot 334.3883431818182 K is not above T_cold 400 K "
       "(the ENR -10 dB is below the ambient temperature's)"},
      {"raw data without --tuner",
       t,
       e,
       y,
       {"--sigma-nf", "0.05"},
       "r.txt, line 1: raw bench data (Y): give the tuner calibration (--tuner) and the ENR "
       "table (--enr)"},
      {"--tuner for noise figures",
       t,
       e,
       "# GHz\n2 0 0 1\n2 .4 0 2\n2 .4 90 2\n2 .4 180 2\n",
       {},
       "r.txt: --tuner and --enr read raw bench data: an option line with Y or HOTCOLD (the file "
       "holds noise figures)"},
      {"--tuner without --enr",
       t,
       e,
       y,
       {"--tuner", "t.tun"},
       "--tuner needs --enr (the noise source's ENR) (see --help)"},
      {"--enr without --tuner",
       t,
       e,
       y,
       {"--enr", "e.txt"},
       "--enr needs --tuner (the tuner calibration) (see --help)"},
      {"--source-gamma not passive",
       t,
       e,
       y,
       {"--tuner", "t.tun", "--enr", "e.txt", "--source-gamma", "1@0"},
       "--source-gamma 1@0: the magnitude must be at least 0 and below 1 (see --help)"},
      {"--t-ambient out of range",
       t,
       e,
       y,
       {"--tuner", "t.tun", "--enr", "e.txt", "--t-ambient", "0"},
       "--t-ambient 0: the ambient temperature must be a number from 1 to 1000 K (see --help)"},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per case, so no file of an earlier case can be picked up by a later one.
    TempDir dir;
    dir.write_file("t.tun", c.tuner);
    dir.write_file("e.txt", c.enr);
    dir.write_file("r.txt", c.raw);
    std::vector<std::string> args = {"r.txt"};
    // Empty args mean the usual two options, so a case that wants neither has to pass something
    // else; "raw data without --tuner" gives --sigma-nf for that reason.
    if (c.args.empty()) {
      args.insert(args.end(), {"--tuner", "t.tun", "--enr", "e.txt"});
    } else {
      args.insert(args.end(), c.args.begin(), c.args.end());
    }
    const ChildResult r = nf::testing::run_report(dir, args);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    // The whole of standard error is compared, so an extra line fails as surely as a changed word.
    // Standard output must stay empty, as no part of a table may appear before a refusal.
    EXPECT_EQ(r.err, "noisefit-report: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// The small bench goes through, interpolating the ENR; a state of -26 dB is
// warned in the table and listed in the JSON.
TEST(RawBenchRefusals, LowStateGainIsWarned) {
  TempDir dir;
  // A fifth state of -28 dB, its Y factor barely above 1.
  dir.write_file("t.tun", std::string(kTuner) + "5 2 0.3 0 0.04 -30 0.04 -30 0.3 90\n" +
                              "5 3 0.3 0 0.04 -30 0.04 -30 0.3 90\n");
  dir.write_file("e.txt", kEnr);
  dir.write_file("r.txt", std::string(kRawY) + "2 5 0.05\n");
  ChildResult r = nf::testing::run_report(dir, {"r.txt", "--tuner", "t.tun", "--enr", "e.txt"});
  // A low state gain is a warning and leaves the exit status at 0.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("WARNING: the measurements at 2 GHz: the tuner state's available gain is "
                       "below -20 dB (line 6)"),
            std::string::npos)
      << r.out;
  r = nf::testing::run_report(dir, {"r.txt", "--tuner", "t.tun", "--enr", "e.txt", "--json"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The JSON names the measurement by its line in the raw file, the same 6 as in the table's
  // warning, not by the tuner state's number.
  EXPECT_NE(r.out.find("\"low_gain_lines\": [6]"), std::string::npos) << r.out;
  // Without the low state no warning.
  dir.write_file("r.txt", kRawY);
  // The tuner file still holds the fifth state; what matters for the warning is the states that
  // were measured, not those that were calibrated.
  r = nf::testing::run_report(dir, {"r.txt", "--tuner", "t.tun", "--enr", "e.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  // Interpolated linearly in dB: 15.0 + (2 - 1.5) / (3.5 - 1.5) * 0.5 = 15.125.
  EXPECT_NE(r.out.find("ENR 15.1250 dB"), std::string::npos) << r.out;  // 2 GHz of 1.5 to 3.5
}

}  // namespace
}  // namespace nf::report
