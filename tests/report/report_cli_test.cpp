// noisefit-report through the real executable: the dialogue's digits for four
// measurements, the outputs, and every refusal with its message and status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "report/vocabulary/numbers.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "support/reals.h"
#include "support/transcript_case.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::run_child;
using nf::testing::run_report;
using nf::testing::TempDir;

// The line of out that starts with prefix (empty when there is none).
std::string line_starting(const std::string& out, const std::string& prefix) {
  // Walks out one line at a time and returns the first match without its newline. A last line that
  // has no newline ends at out.size(); at then becomes out.size() + 1 and the loop stops.
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    // compare() clamps the count to the length of line, so a line shorter than prefix compares
    // unequal instead of throwing.
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
    at = end + 1;
  }
  return "";
}

// Holds one set of four measurements twice: file is the text the executable reads, the arrays are
// what dialogue_lines fits. Both must give the same values in the same order, or the expected
// digits belong to other measurements.
struct FourPointCase {
  const char* name;
  const char* file;  // the measurement file, in a layout the dialogue reads
  // The three arrays are parallel: index i is one measurement, with its magnitude, its angle in
  // degrees and its noise figure in dB.
  Real mag[4];
  Real ang[4];
  Real Nfdb[4];
};

using nf::testing::R;

// The dialogue's lines for the fitted parameters, from fit_noise_parameters
// and the dialogue's F fields.
std::pair<std::string, std::string> dialogue_lines(const FourPointCase& c) {
  // The expected text is computed in the test process from the arrays, so the executable's file
  // reader has no part in it. A misread separator, remark or line end therefore shows up as
  // different digits.
  const Real RAD = kRAD;
  Complex Gs[4];
  // The fit takes the source points as complex reflection coefficients, so magnitude and angle are
  // converted first.
  for (int i = 0; i < 4; ++i) Gs[i] = polar_to_complex(c.mag[i], c.ang[i], RAD);
  Real NFopt, r;
  Complex GAopt;
  std::int32_t ix = 0;
  {
    nf::CollectedSolverMessages messages;
    const nf::FitResult fit = nf::fit_noise_parameters(c.Nfdb, Gs, 10, messages);
    // fit ends with this block, so its outcome is kept in ix for the check below.
    ix = static_cast<std::int32_t>(fit.outcome);
    if (fit.outcome == nf::FitOutcome::converged) {
      NFopt = fit.NFopt;
      r = fit.r;
      GAopt = fit.GAopt;
    }
  }
  // EXPECT and not ASSERT: a fatal assertion leaves by a plain return, which does not compile in a
  // function that returns a value.
  EXPECT_EQ(ix, 0) << c.name;
  const Polar shown = polar_for_display(GAopt, RAD);
  // The blanks count, because the test compares whole lines. fixed_field(x, 8, 3) fills 8 columns
  // with 3 decimals and drops the zero before the point, so 0.3 becomes four blanks and .300.
  return {"  gradient r=" + fixed_field(r, 9, 3) + "  -  optimum NFopt=" + fixed_field(NFopt, 6, 2),
          "     G=  " + fixed_field(shown.magnitude, 8, 3) + "m   " +
              fixed_field(shown.degrees, 8, 3) + "a"};
}

TEST(ReportExecutable, FourMeasurementsShowTheDialoguesDigits) {
  // The second file puts the reader to work: commas or blanks between values, CR LF line ends,
  // words after a measurement, and a measurement whose noise figure 1.92 stands on the line after
  // its 0.3,90. The arrays show the four measurements it must still yield. The third file has its
  // points at the centre and at magnitude 0.4, 120 degrees apart.
  const FourPointCase cases[] = {
      {"plain lines",
       "0.10 30.0 1.20\n0.45 -60.0 1.65\n0.60 150.0 2.30\n0.30 -150.0 1.55\n",
       {R("0.10"), R("0.45"), R("0.60"), R("0.30")},
       {R("30.0"), R("-60.0"), R("150.0"), R("-150.0")},
       {R("1.20"), R("1.65"), R("2.30"), R("1.55")}},
      {"commas, CR LF, remarks, split measurement, blank lines",
       "0.0,0,2.05 first\r\n\r\n0.3,90\r\n1.92\r\n0.5 180 2.93 tuner\r\n0.25 -45 2.10\r\n",
       {R("0.0"), R("0.3"), R("0.5"), R("0.25")},
       {R("0"), R("90"), R("180"), R("-45")},
       {R("2.05"), R("1.92"), R("2.93"), R("2.10")}},
      {"a low-noise device",
       "0 0 0.62\n0.4 0 0.71\n0.4 120 0.58\n0.4 -120 1.32\n",
       {R("0"), R("0.4"), R("0.4"), R("0.4")},
       {R("0"), R("0"), R("120"), R("-120")},
       {R("0.62"), R("0.71"), R("0.58"), R("1.32")}},
  };
  for (const FourPointCase& c : cases) {
    // A new directory for each case, so no file of an earlier case can be read.
    TempDir dir;
    dir.write_file("meas.txt", c.file);
    const ChildResult result = run_report(dir, {"meas.txt"});
    // Fatal, because after a refusal there are no result lines to compare; the program's own
    // message is shown as the reason.
    ASSERT_EQ(result.exit_status, 0) << c.name << "\n" << result.err;
    const auto expected = dialogue_lines(c);
    EXPECT_EQ(line_starting(result.out, "  gradient r="), expected.first) << c.name;
    EXPECT_EQ(line_starting(result.out, "     G="), expected.second) << c.name;
    // Exactly four measurements select the four-point fit; with more, as in the JSON test below,
    // the report names least squares.
    EXPECT_NE(result.out.find("four-point fit"), std::string::npos) << c.name;
  }
}

// The result lines as the dialogue's transcripts show them on the screen (the
// record's first blank is the console's carriage control, so the screen line
// has one blank less than the record the report prints).
TEST(ReportExecutable, FourMeasurementsMatchTheDialogueTranscripts) {
  for (const char* name : {"typical-session", "lf-file", "null-answers"}) {
    const nf::testing::TranscriptCase c = nf::testing::parse_case(
        std::string(NOISEFIT_SOURCE_DIR) + "/tests/transcripts/" + name + ".case");
    TempDir dir;
    for (const auto& [file, bytes] : c.files) dir.write_file(file, bytes);
    // The first file of a transcript case must be the measurement file. at() throws if the case
    // lists none, which fails the test instead of reading past the end.
    const ChildResult result = run_report(dir, {c.files.at(0).first});
    ASSERT_EQ(result.exit_status, 0) << name << ": " << result.err;
    std::string screen = c.expected;
    // line_starting cuts at the line feed only, so a carriage return left in the transcript would
    // stay at the end of shown and no line would match.
    for (std::size_t at; (at = screen.find('\r')) != std::string::npos;) screen.erase(at, 1);
    for (const char* prefix : {" gradient r=", "    G=  "}) {
      const std::string shown = line_starting(screen, prefix);
      // Without this check, a prefix missing from the transcript would give an empty expected line
      // and a misleading comparison.
      ASSERT_FALSE(shown.empty()) << name << " " << prefix;
      // The blank is added to the prefix and to the expected line alike: " gradient r=" on the
      // screen is looked up as "  gradient r=" in the report.
      EXPECT_EQ(line_starting(result.out, std::string(" ") + prefix), " " + shown) << name;
    }
  }
}

TEST(ReportExecutable, StandardInputAndTheSameDigits) {
  TempDir dir;
  const std::string file = "0.10 30.0 1.20\n0.45 -60.0 1.65\n0.60 150.0 2.30\n0.30 -150.0 1.55\n";
  dir.write_file("meas.txt", file);
  const ChildResult from_file = run_report(dir, {"meas.txt"});
  // The argument "-" selects standard input. Both runs get the same bytes, so the fitted line must
  // agree digit for digit.
  const ChildResult from_stdin = run_report(dir, {"-"}, file);
  ASSERT_EQ(from_stdin.exit_status, 0) << from_stdin.err;
  EXPECT_EQ(line_starting(from_stdin.out, "  gradient r="),
            line_starting(from_file.out, "  gradient r="));
  // The report names its source as well as the count, so this also shows that the piped text was
  // what it read.
  EXPECT_NE(from_stdin.out.find("standard input, 4 measurements"), std::string::npos);
}

// Each row shows the measured noise figure as read (the shortest decimal of
// the value read), not cut to 2 decimals beside the 4-decimal model.
TEST(ReportExecutable, TheTableShowsTheNoiseFigureAsRead) {
  TempDir dir;
  // The values differ in length on purpose. 1.0345678 comes back as written, while 1.61234567
  // comes back as 1.6123457, the shortest decimal that still reads back as the same Real.
  dir.write_file("m.txt",
                 "0 0 0.9912\n0.4 0 1.04\n0.4 120 1.0345678\n0.4 -120 1.61234567\n0.6 60 0.8\n"
                 "0.6 180 1.98\n0.6 -60 1.99\n");
  const ChildResult r = run_report(dir, {"m.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The newline before a row and the blank after it fix both ends of the text: "0.8 " would not
  // match a padded 0.8000. Short values end in a common column; the nine characters of 1.0345678
  // take one column more and are not cut.
  for (const char* row : {"\n     .000      .00   0.9912 ", "\n     .400      .00     1.04 ",
                          "\n     .400   120.00 1.0345678 ", "\n     .400  -120.00 1.6123457 ",
                          "\n     .600    60.00      0.8 "}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
}

TEST(ReportExecutable, CirclesAndPredictionsAreTheDialoguesComputations) {
  TempDir dir;
  dir.write_file("meas.txt",
                 "0.10 30.0 1.20\n0.45 -60.0 1.65\n0.60 150.0 2.30\n0.30 -150.0 1.55\n");
  // Gives --circle twice, once with its value as the next argument and once after an equals sign,
  // so both spellings and the repeated option are covered by one run.
  const ChildResult result =
      run_report(dir, {"meas.txt", "--circle", "2", "--circle=1.0", "--nf", "0.3@45"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The dialogue's own values for this file (its transcript shows the same
  // fields): the circle of 2 dB and the noise figure at 0.3 at 45 degrees.
  const Real RAD = kRAD;
  // Same four measurements as in meas.txt, entered as numbers. They must be changed together with
  // the file text above.
  Complex Gs[4];
  const Real mag[4] = {R("0.10"), R("0.45"), R("0.60"), R("0.30")};
  const Real ang[4] = {R("30.0"), R("-60.0"), R("150.0"), R("-150.0")};
  const Real Nfdb[4] = {R("1.20"), R("1.65"), R("2.30"), R("1.55")};
  for (int i = 0; i < 4; ++i) Gs[i] = polar_to_complex(mag[i], ang[i], RAD);
  Real radius;
  Complex Gcir;
  CollectedSolverMessages messages;
  const FitResult fit = fit_noise_parameters(Nfdb, Gs, 10, messages);
  // The circle and the prediction below are computed from these parameters, so a fit that did not
  // converge has to stop the test here.
  ASSERT_EQ(fit.outcome, FitOutcome::converged);
  const Real NFopt = fit.NFopt;
  const Real r = fit.r;
  const Complex GAopt = fit.GAopt;
  // Gcir and radius are outputs, filled by reference. Note the argument order: here r comes before
  // GAopt, in noise_figure_at it comes last.
  noise_circle(NFopt, r, GAopt, R("2"), Gcir, radius);
  const Polar centre = polar_for_display(Gcir, RAD);
  const Real Nf = noise_figure_at(polar_to_complex(R("0.3"), R("45"), RAD), NFopt, GAopt, r);
  // The search prefix includes the noise figure, since the output holds two lines that start with
  // NFcir(db)= and line_starting returns the first match.
  EXPECT_EQ(line_starting(result.out, "    NFcir(db)=  2.00"),
            "    NFcir(db)=  2.00  Gcir=  " + fixed_field(centre.magnitude, 8, 3) + "m   " +
                fixed_field(centre.degrees, 8, 3) + "a  radius=" + fixed_field(radius, 8, 4));
  // NFopt is the smallest noise figure any source can give, so no source point reaches 1 dB when
  // NFopt lies above it. The line then states the minimum in place of a centre and radius.
  EXPECT_EQ(line_starting(result.out, "    NFcir(db)=  1.00"),
            "    NFcir(db)=  1.00  below the minimum NFopt=" + fixed_field(NFopt, 6, 2));
  // The point is printed in the same 8-column fields as a centre: 0.3 appears as .300 after the
  // blanks, 45 as 45.000.
  EXPECT_EQ(line_starting(result.out, "    Gamma="),
            "    Gamma=      .300m     45.000a  Nf(db)=" + fixed_field(Nf, 6, 2));
}

TEST(ReportExecutable, JsonIsOneObjectWithShortestNumbers) {
  TempDir dir;
  const nf::testing::Device device{0.8, 0.12, 0.45, 60.0};
  nf::testing::Noise noise(7);
  dir.write_file("meas.txt", nf::testing::measurement_file(device, 7, &noise, 0.02));
  // The options come before and after the file name here, so the order of arguments is covered
  // too.
  const ChildResult result =
      run_report(dir, {"--json", "meas.txt", "--circle", "1.5", "--nf", "0.2@10"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // A second run on the same file, without --json, gives the table whose digits the JSON values
  // are compared with.
  const ChildResult table = run_report(dir, {"meas.txt"});
  // Checked by Python's json module: one object with every part, the
  // parameters equal to the table's, the residuals' RMS consistent.
  dir.write_file("out.json", result.out);
  // A failed assert makes Python exit with a non-zero status and a traceback, which the check
  // after the run reports. The comparison of keys is a superset test, so further parts may be
  // added to the object. The RMS is recomputed from the 7 listed residuals, and the worst
  // measurement is numbered from 1, hence range(1, 8).
  dir.write_file(
      "check.py",
      "import json, math, struct\n"
      "d = json.load(open('out.json'))\n"
      "assert set(d) >= {'input','fit','residuals','leave_one_out','checks','circles',"
      "'predictions'}, d.keys()\n"
      "assert d['fit']['method'] == 'least-squares'\n"
      "assert len(d['input']['measurements']) == 7\n"
      "res = d['residuals']['db']\n"
      "assert abs(math.sqrt(sum(x*x for x in res)/7) - d['residuals']['rms_db']) < 1e-12\n"
      "assert d['checks']['passed'] is True and d['checks']['violations'] == []\n"
      "assert d['circles'][0]['nf_db'] == 1.5 and 'radius' in d['circles'][0]\n"
      "assert d['leave_one_out']['worst_measurement'] in range(1, 8)\n"
      "print('result:', d['fit']['r'], d['fit']['nfmin_db'])\n");
  // Run in the temporary directory, because the script opens out.json by a relative name.
  const ChildResult check = nf::testing::run_python({"check.py"}, dir.path());
  ASSERT_EQ(check.exit_status, 0) << check.err << result.out;
  // The JSON values, read by Python, are the table's values.
  double r_json = 0, nf_json = 0, r_table = 0, nf_table = 0;
  ASSERT_EQ(std::sscanf(check.out.c_str(), "%lf %lf", &r_json, &nf_json), 2) << check.out;
  const std::string table_line = line_starting(table.out, "  gradient r=");
  // A blank in the scanf format matches any run of blanks, and %lf reads a number without its
  // leading zero, so the padded F fields parse as they stand.
  ASSERT_EQ(std::sscanf(table_line.c_str(), "  gradient r=%lf  -  optimum NFopt=%lf", &r_table,
                        &nf_table),
            2)
      << table_line;
  // The tolerances are half a unit of the last printed place: r has 3 decimals in the table, so
  // 0.0005, and NFopt has 2, so 0.005.
  EXPECT_NEAR(r_json, r_table, 0.0005);
  EXPECT_NEAR(nf_json, nf_table, 0.005);
  // Shortest round-trip text: no number of the program's reals carries more
  // than 9 significant digits.
  const std::size_t at = result.out.find("\"nfmin_db\": ");
  ASSERT_NE(at, std::string::npos);
  // The key with its quotes, colon and blank is 12 characters long, and the number runs from there
  // to the next comma. With 9 significant digits, a leading zero and a point the text can have 11
  // characters, as in 0.123456789.
  const std::string number = result.out.substr(at + 12, result.out.find(',', at) - at - 12);
  EXPECT_LE(number.size(), 11u) << number;
}

TEST(ReportExecutable, TouchstoneLineHoldsFrequencyNfminGammaAndRn) {
  TempDir dir;
  dir.write_file("meas.txt",
                 "0.10 30.0 1.20\n0.45 -60.0 1.65\n0.60 150.0 2.30\n0.30 -150.0 1.55\n");
  const ChildResult result = run_report(dir, {"meas.txt", "--touchstone", "--freq", "2.4"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  double f, nf, mag, ang, rn;
  // Five numbers in this order: frequency, minimum noise figure, magnitude and angle of the
  // optimum, noise resistance.
  ASSERT_EQ(std::sscanf(result.out.c_str(), "%lf %lf %lf %lf %lf", &f, &nf, &mag, &ang, &rn), 5)
      << result.out;
  // Exact equality is meant: the frequency has to come out as the double that 2.4 reads as, with
  // no rounding in between.
  EXPECT_EQ(f, 2.4);
  const ChildResult table = run_report(dir, {"meas.txt"});
  char expected[96];
  // Rebuilds the table's line from the Touchstone numbers. Putting rn in the place of r shows that
  // the fifth number is the same normalized value, not one in ohms.
  std::snprintf(expected, sizeof expected, "  gradient r=%9.3f  -  optimum NFopt=%6.2f", rn, nf);
  std::string expected_line = expected;
  // The table's F fields show no leading zero.
  for (std::size_t p; (p = expected_line.find(" 0.")) != std::string::npos;) {
    expected_line.replace(p, 3, "  .");
  }
  EXPECT_EQ(line_starting(table.out, "  gradient r="), expected_line);
  EXPECT_EQ(result.out.back(), '\n');
  // The data line, then one comment line of the uncertainties (added with
  // them; uncertainty_cli_test.cpp checks it).
  const std::size_t first_end = result.out.find('\n');
  EXPECT_EQ(result.out.compare(first_end + 1, 2, "! "), 0) << result.out;
  // The second newline must be the last character, so the output is two lines and nothing more.
  EXPECT_EQ(result.out.find('\n', first_end + 1), result.out.size() - 1);
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string file;  // written as meas.txt when not empty
  // 2 for a refused command line or measurement file, 3 for a fit that fails, 4 for parameters
  // that fail the physical check under --strict.
  int status;
  std::string message;  // the whole standard-error line
};

TEST(ReportExecutable, EveryRefusalHasItsMessageAndStatus) {
  const std::string good = "0.10 30.0 1.20\n0.45 -60.0 1.65\n0.60 150.0 2.30\n0.30 -150.0 1.55\n";
  // The fit of these four points succeeds; it is the check after it that refuses, which is why the
  // two cases using them expect 4 and not 3.
  const std::string violating = [] {
    // A device quieter than its noise resistance allows: 4N < Fmin - 1.
    return nf::testing::measurement_file({3.0, 0.05, 0.3, 45.0}, 4, nullptr, 0);
  }();
  const ErrorCase cases[] = {
      {"no file", {}, "", 2, "noisefit-report: no measurement file given (see --help)"},
      {"unknown option",
       {"--bogus", "meas.txt"},
       good,
       2,
       "noisefit-report: unknown option --bogus (see --help)"},
      {"two files",
       {"meas.txt", "other.txt"},
       good,
       2,
       "noisefit-report: more than one measurement file (other.txt) (see --help)"},
      {"missing value",
       {"meas.txt", "--circle"},
       good,
       2,
       "noisefit-report: --circle needs a value (see --help)"},
      {"bad circle",
       {"meas.txt", "--circle", "two"},
       good,
       2,
       "noisefit-report: --circle two: the noise figure is not a number (see --help)"},
      {"bad gamma",
       {"meas.txt", "--nf", "0.3,45"},
       good,
       2,
       "noisefit-report: --nf 0.3,45: expected MAG@ANG, magnitude and angle in degrees, e.g. "
       "0.3@45 (see --help)"},
      {"gamma outside",
       {"meas.txt", "--nf", "1.0@45"},
       good,
       2,
       "noisefit-report: --nf 1.0@45: the magnitude must be at least 0 and below 1 (a passive "
       "source) (see --help)"},
      {"touchstone without freq",
       {"meas.txt", "--touchstone"},
       good,
       2,
       "noisefit-report: --touchstone needs --freq (see --help)"},
      {"json and touchstone",
       {"meas.txt", "--json", "--touchstone", "--freq", "1"},
       good,
       2,
       "noisefit-report: --json and --touchstone cannot be combined (see --help)"},
      {"bad freq",
       {"meas.txt", "--touchstone", "--freq", "-1"},
       good,
       2,
       "noisefit-report: --freq -1: the frequency must be a positive number (see --help)"},
      {"a freq beyond a double",
       {"meas.txt", "--touchstone", "--freq", "3.5e308"},
       good,
       2,
       "noisefit-report: --freq 3.5e308: the frequency is beyond the range of a double (see "
       "--help)"},
      {"merge without output",
       {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "1"},
       good,
       2,
       "noisefit-report: --merge-s2p needs --output (see --help)"},
      {"merge without freq",
       {"meas.txt", "--merge-s2p", "in.s2p", "--output", "o.s2p"},
       good,
       2,
       "noisefit-report: --merge-s2p needs --freq (see --help)"},
      {"output alone",
       {"meas.txt", "--output", "o.s2p"},
       good,
       2,
       "noisefit-report: --output is used only with --merge-s2p (see --help)"},
      {"freq alone",
       {"meas.txt", "--freq", "2"},
       good,
       2,
       "noisefit-report: --freq is used only with --touchstone, --merge-s2p or the bench options "
       "(see "
       "--help)"},
      {"no such file", {"absent.txt"}, "", 2, "noisefit-report: absent.txt: no such file"},
      {"a directory", {"sub/"}, "", 2, "noisefit-report: sub/: is a directory, not a regular file"},
      {"a missing name with a blank",
       {"my meas.txt"},
       "",
       2,
       "noisefit-report: my meas.txt: no such file"},
      {"three measurements",
       {"meas.txt"},
       "0.1 30 1.2\n0.4 -60 1.6\n0.6 150 2.3\n",
       2,
       "noisefit-report: meas.txt: 3 measurements found; at least four are needed (magnitude, "
       "angle, noise figure per measurement)"},
      {"empty file",
       {"meas.txt"},
       "\n\n",
       2,
       "noisefit-report: meas.txt: 0 measurements found; at least four are needed (magnitude, "
       "angle, noise figure per measurement)"},
      {"a word",
       {"meas.txt"},
       "0.1 30 1.2\n0.4 deg 1.6\n0.6 150 2.3\n0.3 -150 1.5\n",
       2,
       "noisefit-report: meas.txt: line 2: the angle of measurement 2 is not a number"},
      {"a header line",
       {"meas.txt"},
       "mag ang nf\n0.1 30 1.2\n",
       2,
       "noisefit-report: meas.txt: line 1: the magnitude of measurement 1 is not a number"},
      {"incomplete",
       {"meas.txt"},
       good + "0.2 10\n",
       2,
       "noisefit-report: meas.txt: line 6: incomplete measurement 5: the file ends before its "
       "noise figure (each measurement is magnitude, angle, noise figure)"},
      {"magnitude of 1",
       {"meas.txt"},
       "0.1 30 1.2\n1.0 -60 1.6\n0.6 150 2.3\n0.3 -150 1.5\n",
       2,
       "noisefit-report: meas.txt: line 2: the magnitude 1 of measurement 2 is not a reflection "
       "coefficient of a passive source (0 <= mag < 1)"},
      {"four-point singular",
       {"meas.txt"},
       "0.000 0.00 2.05\n0.000 0.00 2.05\n0.300 90.00 1.92\n0.500 180.00 2.93\n",
       3,
       "noisefit-report: meas.txt: the four-point fit failed (ix=1): a main diagonal element of "
       "its linear system is zero; the four source points do not determine the noise parameters"},
      {"four-point no real optimum",
       {"meas.txt"},
       "0.000 0.00 2.49\n0.300 0.00 2.35\n0.300 90.00 2.95\n0.500 180.00 3.37\n",
       3,
       "noisefit-report: meas.txt: the four-point fit failed (ix=-3): the measurements give no "
       "real optimum source admittance (gopt^2 < 0)"},
      {"least-squares singular",
       {"meas.txt"},
       "0.3 45 1.5\n0.3 45 1.5\n0.3 45 1.51\n0.3 45 1.49\n0.3 45 1.5\n",
       3,
       "noisefit-report: meas.txt: the least-squares fit failed: the source points do not "
       "determine the four noise parameters; all points are one source reflection coefficient: "
       "add points elsewhere on the chart"},
      // Values that look like another layout: the message says so.
      {"real and imaginary parts as magnitude and angle",
       {"meas.txt"},
       "0 0 0.99\n0.4 0 1.04\n-0.2 0.3464 1.03\n-0.2 -0.3464 1.61\n0.3 0.5196 0.84\n",
       2,
       "noisefit-report: meas.txt: line 3: the magnitude -0.2 of measurement 3 is not a "
       "reflection coefficient of a passive source (0 <= mag < 1); a negative magnitude: if the "
       "values are real and imaginary parts, give the file an option line with RI (such as # GHz "
       "RI, a frequency first in every measurement)"},
      {"angles in radians",
       {"meas.txt"},
       "0 0 0.99\n0.4 0 1.04\n0.4 2.0944 1.03\n0.4 -2.0944 1.61\n",
       3,
       "noisefit-report: meas.txt: the four-point fit failed: the source points do not determine "
       "the four noise parameters; all points lie on one circle of the reflection plane (centre "
       "0.20 at 0.0 deg, radius 0.20): add a point off that circle; every angle lies within "
       "+-3.1416: if they are radians, write them in degrees (radians times 57.29578)"},
      {"strict violation, no file asked for",
       {"meas.txt", "--strict"},
       violating,
       4,
       "noisefit-report: meas.txt: the fitted parameters fail the physical check (Fmin - 1 <= "
       "4N)"},
      {"strict violation, a file asked for",
       {"meas.txt", "--strict", "--svg", "chart.svg"},
       violating,
       4,
       "noisefit-report: meas.txt: the fitted parameters fail the physical check (Fmin - 1 <= "
       "4N); no file written"},
  };
  for (const ErrorCase& c : cases) {
    TempDir dir;
    // An empty string means that no file is written. The "empty file" case therefore uses two
    // newlines, so that meas.txt exists but holds no measurement.
    if (!c.file.empty()) dir.write_file("meas.txt", c.file);
    // Only the directory case names sub, but creating it for all cases keeps the loop free of
    // exceptions.
    std::filesystem::create_directory(dir.path() + "/sub");
    const ChildResult result = run_report(dir, c.args);
    EXPECT_EQ(result.exit_status, c.status) << c.name << "\n" << result.err;
    // Compared as a whole, so a second line or a stray warning on standard error also fails.
    EXPECT_EQ(result.err, c.message + "\n") << c.name;
    // These refusals leave standard output empty, so a pipe receives no partial report. Status 4
    // is left out of this check.
    if (c.status == 2 || c.status == 3) {
      EXPECT_EQ(result.out, "") << c.name;
    }
  }
  // Angles computed from real and imaginary parts (here all within +-pi
  // degrees) are never taken for radians.
  TempDir dir;
  // The columns are frequency, real part, imaginary part and noise figure. The points lie close to
  // the real axis: 0.5 and 0.02 give about 2.3 degrees, 0.3 and -0.01 about -1.9, so the angles
  // alone would pass for radians.
  dir.write_file(
      "meas.txt",
      "# GHz RI\n1 0 0 1.5\n1 0.5 0 1.9\n1 0.5 0.02 2.2\n1 0.3 -0.01 2.0\n1 0.2 0.005 1.7\n");
  const ChildResult ri = run_report(dir, {"meas.txt"});
  EXPECT_EQ(ri.exit_status, 3) << ri.err;
  // Unlike the cases in the table above, the failure is expected on standard output here, together
  // with status 3.
  EXPECT_NE(ri.out.find("FAILED: the least-squares fit failed"), std::string::npos) << ri.out;
  EXPECT_EQ(ri.out.find("radians"), std::string::npos) << ri.out;
}

TEST(ReportExecutable, HelpAndVersion) {
  TempDir dir;
  // No measurement file is given, which would otherwise be refused with status 2.
  const ChildResult help = run_report(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the whole text.
  EXPECT_EQ(help.out.rfind("usage: noisefit-report [options] FILE\n", 0), 0u);
  const ChildResult version = run_report(dir, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("noisefit-report ", 0), 0u);
}

}  // namespace
}  // namespace nf::report
