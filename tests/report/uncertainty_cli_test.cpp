// The uncertainties, the pattern's diagnosis, the planner, the outlier test
// and the physical fit through the real noisefit-report executable; its
// JSON read by Python's json module with non-numbers refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pattern_points.h"
#include "report/computing/least_squares.h"
#include "report/computing/noise_forms.h"
#include "report/computing/uncertainty.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::run_child;
using nf::testing::TempDir;

// The tests launch the executable only through this wrapper, so a change to its two fixed
// arguments reaches all of them. They name their files bare, as written into dir, so the run has
// to find them there.
ChildResult report(const TempDir& dir, const std::vector<std::string>& args) {
  return nf::testing::run_report(dir, args, "", 60);
}

// Python prints the values the expression list of `what` gives for the JSON
// of `json` (NaN and infinities refused: strict JSON), one per line.
std::vector<double> json_values(const TempDir& dir, const std::string& json,
                                const std::string& what) {
  // Both file names are fixed, so a second call on the same directory replaces the JSON and script
  // of the first. A test that needs several outputs side by side must write them under names of
  // its own.
  dir.write_file("out.json", json);
  // The text of `what` is pasted into a Python list and may use d, the whole document, and u, its
  // uncertainty part. float() turns true into 1.0 and integers into doubles, and raises on null,
  // which ends the script with a nonzero status. repr prints enough digits to give back the same
  // double, so callers can compare with EXPECT_EQ.
  dir.write_file("read.py",
                 "import json\n"
                 "def refuse(name): raise ValueError('not JSON: ' + name)\n"
                 "d = json.loads(open('out.json').read(), parse_constant=refuse)\n"
                 "u = d['fit']['uncertainty'] if 'fit' in d else None\n"
                 "for v in [" +
                     what +
                     "]:\n"
                     "    print('result:', repr(float(v)))\n");
  const ChildResult r = nf::testing::run_python({"read.py"}, dir.path());
  EXPECT_EQ(r.exit_status, 0) << r.err << json;
  std::vector<double> values;
  std::istringstream in(r.out);
  // Reading stops at the first token that is not a number, and a failed script does not abort the
  // test. Callers therefore assert the size of the result before they index it.
  for (double v; in >> v;) values.push_back(v);
  return values;
}

std::string pattern_file(const std::vector<nf::testing::CDouble>& pattern,
                         const nf::testing::Device& device, double planted = 0.0,
                         int planted_at = -1) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Magnitude and angle are rounded to the printed digits before the noise figure is computed,
    // so it belongs to exactly the point the file states. Computed from the unrounded point, it
    // would carry an error that looks like measurement noise. std::arg gives angles from -180 to
    // 180, so a point built at 315 degrees is written as -45.0.
    const double mag = std::round(std::abs(pattern[i]) * 1000.0) / 1000.0;
    const double deg = std::round(std::arg(pattern[i]) * 180.0 / nf::testing::kPi * 10.0) / 10.0;
    // The variable hides the namespace of the same name, yet nf::testing still resolves, because a
    // name before :: is looked up only among namespaces and types.
    double nf = nf::testing::noise_figure_db(device, mag, deg);
    if (static_cast<int>(i) == planted_at) nf += planted;
    char line[96];
    std::snprintf(line, sizeof line, "%.3f %.1f %.4f\n", mag, deg, nf);
    text += line;
  }
  return text;
}

// The second field is the noise resistance divided by 50 ohm: 0.2 * 50 = 10 ohm. The others are
// the minimum noise figure in dB and the magnitude and angle of the optimum source reflection. The
// tests below rely on these values, for instance on the 10 ohm and on the optimum at 0.5 and 60
// degrees.
const nf::testing::Device kDevice{0.5, 0.2, 0.5, 60.0};  // Rn 10 ohm

// The JSON's declared uncertainties are the library's for the same points,
// fitted by the library.
TEST(UncertaintyExecutable, JsonUncertaintiesAreTheLibrarysForTheFile) {
  TempDir dir;
  nf::testing::Noise noise(11);
  const std::string file = nf::testing::measurement_file(kDevice, 9, &noise, 0.03);
  dir.write_file("meas.txt", file);
  const ChildResult r =
      report(dir, {"--json", "--sigma-nf", "0.07", "--sigma-gamma", "0.004", "meas.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The order of this list fixes the indices used below: 0 and 1 are the sigmas passed in, 2 to 5
  // match expected[0] to expected[3], 6 is the degrees of freedom and 7 the condition.
  const std::vector<double> got = json_values(
      dir, r.out,
      "u['sigma_nf_db'], u['sigma_gamma'], u['nfmin_db'], u['rn_ohm'], u['gamma_opt']['mag'], "
      "u['gamma_opt']['ang'], u['from_residuals']['degrees_of_freedom'], u['condition']");
  ASSERT_EQ(got.size(), 8u);
  std::vector<SourcePoint> points;
  std::istringstream in(file);
  // The library is given the same text the executable read, so both sides start from the same
  // rounded numbers. Angles are in degrees in the file and in radians for std::polar.
  for (double mag, deg, nf; in >> mag >> deg >> nf;) {
    points.push_back(source_point(std::polar(mag, deg * nf::testing::kPi / 180.0), nf));
  }
  const LeastSquaresFit fit = fit_least_squares(points);
  ASSERT_EQ(fit.outcome, FitOutcome::converged);
  // The pair must repeat the values and the order of --sigma-nf and --sigma-gamma in the command
  // above, or the two sides propagate different errors.
  const Uncertainties u = propagate_uncertainty(points, fit.parameters, {0.07, 0.004});
  ASSERT_TRUE(u.ok);
  EXPECT_EQ(got[0], 0.07);
  EXPECT_EQ(got[1], 0.004);
  // The program's source points come from its single-precision reflection
  // coefficients: equal to about 1e-6.
  const double expected[4] = {u.declared.nfmin_db, u.declared.rn_ohm, u.declared.gamma_opt_mag,
                              u.declared.gamma_opt_deg};
  // The tolerance is relative, ten times the single-precision difference of about 1e-6, since the
  // four values have different units and sizes.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got[static_cast<std::size_t>(2 + i)], expected[i], 1e-5 * expected[i]) << i;
  // Nine measurements less the four fitted parameters leave 5. A change of the 9 above must be
  // carried into this line and into the table text below.
  EXPECT_EQ(got[6], 5.0);  // N - 4
  EXPECT_GT(got[7], 1.0);
  // The table shows the declared noise-figure uncertainty and the +- values.
  const ChildResult table = report(dir, {"meas.txt", "--sigma-nf", "0.07"});
  EXPECT_NE(table.out.find("noise figure +-0.070 dB (--sigma-nf)"), std::string::npos);
  EXPECT_NE(table.out.find("from residuals: s ="), std::string::npos);
  EXPECT_NE(table.out.find("with 5 degrees of freedom (N - 4)"), std::string::npos);
  const ChildResult plain = report(dir, {"meas.txt"});
  EXPECT_NE(plain.out.find("noise figure +-0.050 dB (--sigma-nf)"), std::string::npos);
}

// One pattern with its outcome in both modes. For status 3, expected is the whole of standard
// error; for status 0 it is a part that must occur in the table and again in the JSON's pattern
// text.
struct NamedPattern {
  const char* name;
  std::vector<nf::testing::CDouble> pattern;
  int status;            // without --strict
  int strict_status;     // with it
  std::string expected;  // in standard error (status 3) or the table's warning
};

TEST(UncertaintyExecutable, NamedPatternsAndStrict) {
  using nf::testing::polar_deg;
  std::vector<nf::testing::CDouble> circle, axis, cluster;
  for (int i = 0; i < 8; ++i) circle.push_back(polar_deg(0.5, 45.0 * i));
  // Six real values, thus reflection angles of 0 or 180 degrees only: a line, where the circle
  // above is a closed curve. The two check that the diagnosis names the right shape and suggests
  // the matching remedy.
  for (const double x : {-0.7, -0.4, -0.1, 0.2, 0.5, 0.8}) axis.push_back({x, 0.0});
  // The centre is the optimum of kDevice, and the largest offset, (-0.08, -0.02), is about 0.082
  // long. The points lie on no common circle or line, so the fit succeeds and only their small
  // span is warned of.
  const nf::testing::CDouble centre = polar_deg(0.5, 60.0);
  for (const nf::testing::CDouble o : {nf::testing::CDouble(0.03, 0.02),
                                       {-0.05, 0.01},
                                       {0.07, -0.04},
                                       {-0.02, -0.06},
                                       {0.01, 0.08},
                                       {-0.08, -0.02},
                                       {0.05, 0.06},
                                       {0.0, 0.0}}) {
    cluster.push_back(centre + o);
  }
  // Status 3 means that the fit is refused with or without --strict; the pair 0 and 4 means that
  // it is made and warned of, and --strict turns the warning into a failure. In the last case 0,
  // 0.5 at 90 and 0.5 at 180 degrees fix a circle centred at (-0.25, 0.25), which is 0.354 at 135
  // degrees, with radius 0.354. The fourth point lies 0.7 - 0.354 = 0.346 from that centre, only
  // 0.007 inside the circle.
  const NamedPattern cases[] = {
      {"8 on |Gamma_s| = 0.5", circle, 3, 3,
       "noisefit-report: meas.txt: the least-squares fit failed: the source points do not "
       "determine the four noise parameters; all points lie on the circle |Gamma_s| = 0.50: "
       "add a point off the circle |Gamma_s| = 0.50\n"},
      {"6 on the real axis", axis, 3, 3,
       "noisefit-report: meas.txt: the least-squares fit failed: the source points do not "
       "determine the four noise parameters; all points lie on the real axis of the "
       "reflection plane: add a point off the real axis\n"},
      {"8 clustered within 0.1 of Gopt", cluster, 0, 4, "the points span too little of the chart"},
      {"4 on |Gamma_s| = 0.5",
       {circle[0], circle[2], circle[3], circle[5]},
       3,
       3,
       "noisefit-report: meas.txt: the four-point fit failed: the source points do not "
       "determine the four noise parameters; all points lie on the circle |Gamma_s| = 0.50: "
       "add a point off the circle |Gamma_s| = 0.50\n"},
      // The shipped example: four points within 0.007 of one circle, fitted
      // by the dialogue's fit but hardly determined.
      {"4 near one circle",
       {polar_deg(0.0, 0.0), polar_deg(0.5, 90.0), polar_deg(0.5, 180.0), polar_deg(0.7, 135.0)},
       0,
       4,
       "all points lie on one circle of the reflection plane (centre 0.35 at 135.0 deg, radius "
       "0.35): add a point off that circle"},
  };
  for (const NamedPattern& c : cases) {
    // A fresh directory for each pattern keeps a chart or measurement file of one case from
    // deciding the checks of the next.
    TempDir dir;
    dir.write_file("meas.txt", pattern_file(c.pattern, kDevice));
    const ChildResult r = report(dir, {"meas.txt"});
    EXPECT_EQ(r.exit_status, c.status) << c.name << r.err;
    const ChildResult strict = report(dir, {"meas.txt", "--strict"});
    EXPECT_EQ(strict.exit_status, c.strict_status) << c.name << strict.err;
    // A refused fit leaves standard output empty, so there is no table, JSON or chart to look at
    // and the rest of the loop is skipped.
    if (c.status == 3) {
      EXPECT_EQ(r.err, c.expected) << c.name;
      EXPECT_EQ(r.out, "") << c.name;
      continue;
    }
    EXPECT_NE(r.out.find("    warning: "), std::string::npos) << c.name << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << r.out;
    EXPECT_NE(strict.err.find("the pattern is warned: "), std::string::npos) << c.name;
    // No file was asked for: none is said to be left unwritten.
    EXPECT_EQ(strict.err.find("no file written"), std::string::npos) << c.name << strict.err;
    const ChildResult strict_svg = report(dir, {"meas.txt", "--strict", "--svg", "chart.svg"});
    EXPECT_EQ(strict_svg.exit_status, c.strict_status) << c.name;
    // The message with --svg is the plain strict one with a note before its newline. substr cuts
    // off that final newline so that "; no file written" joins the same line.
    EXPECT_EQ(strict_svg.err, strict.err.substr(0, strict.err.size() - 1) + "; no file written\n")
        << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/chart.svg")) << c.name;
    // --strict may change the exit status and standard error, but the table must stay the same
    // byte for byte.
    EXPECT_EQ(strict.out, r.out) << c.name;
    // JSON: the named diagnosis in "pattern".
    const ChildResult json = report(dir, {"meas.txt", "--json"});
    dir.write_file("out.json", json.out);
    // The text is printed as it is, because json_values converts to float and could not return a
    // string. A NaN in the JSON calls the lambda, whose 1/0 stops the script before it prints, so
    // the search below fails.
    dir.write_file("p.py",
                   "import json,sys\n"
                   "d = json.loads(open('out.json').read(), parse_constant=lambda n: 1/0)\n"
                   "print('result:', d['fit']['uncertainty']['pattern'])\n");
    const ChildResult p = nf::testing::run_python({"p.py"}, dir.path());
    EXPECT_NE(p.out.find(c.expected), std::string::npos) << c.name << p.out << p.err;
  }
  // A well-spread pattern: no warning, "pattern" null, --strict status 0.
  TempDir dir;
  // The null pointer and 0.0 ask for a file without added noise, so a warning could come only from
  // the placing of the nine points.
  dir.write_file("meas.txt", nf::testing::measurement_file(kDevice, 9, nullptr, 0.0));
  const ChildResult strict = report(dir, {"meas.txt", "--strict", "--json"});
  EXPECT_EQ(strict.exit_status, 0) << strict.err;
  EXPECT_NE(strict.out.find("\"pattern\": null"), std::string::npos) << strict.out;
}

// The template lines of a plan: magnitude, angle, the placeholder.
std::vector<std::pair<double, double>> template_points(const std::string& out) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    double mag = 0, deg = 0;
    char rest[16] = {};
    // sscanf skips leading blanks by itself, so indented table rows are excluded by their first
    // character. A line such as "0.500 60.00 ____" is taken as (0.5, 60), while one with a real
    // third value is not. The width 15 leaves room for the terminating zero in rest.
    if (!line.empty() && line[0] != ' ' &&
        std::sscanf(line.c_str(), "%lf %lf %15s", &mag, &deg, rest) == 3 &&
        std::string(rest) == "____") {
      points.push_back({mag, deg});
    }
  }
  return points;
}

// The "+-" value of the line of out that starts with prefix.
double plus_minus_of(const std::string& out, const std::string& prefix, std::size_t from = 0) {
  // The search takes the first match at or after from, wherever it stands in a line. Row labels
  // can occur in more than one section, so callers pass the position of the section heading they
  // mean.
  const std::size_t at = out.find(prefix, from);
  // NAN compares false with everything, so a missing row makes the caller's EXPECT_NEAR or
  // EXPECT_EQ fail instead of passing with a made-up zero.
  if (at == std::string::npos) return NAN;
  const std::size_t pm = out.find("+-", at);
  return std::strtod(out.c_str() + pm + 2, nullptr);
}

// Each device makes a round trip: the plan predicts the uncertainties, its template is filled with
// the device's noise figures, and the fit of that file must report the same uncertainties. Points
// and device are equal on both sides, so a difference can come only from rounding or from the two
// calculations disagreeing.
TEST(UncertaintyExecutable, PlanIsATemplateWhoseFitConfirmsItsPrediction) {
  // device_option and device describe the same transistor in two forms and must be changed
  // together. The option gives the noise resistance in ohm, the struct divides it by 50: 10
  // becomes 0.2, 20 becomes 0.4 and 4 becomes 0.08.
  const struct {
    const char* device_option;
    nf::testing::Device device;
    int k;
  } cases[] = {{"0.5,10,0.5@60", {0.5, 0.2, 0.5, 60.0}, 7},
               {"1.5,20,0.3@120", {1.5, 0.4, 0.3, 120.0}, 7},
               {"0.3,4,0.7@100", {0.3, 0.08, 0.7, 100.0}, 9}};
  for (const auto& c : cases) {
    TempDir dir;
    const ChildResult plan =
        report(dir, {"--plan", "--device", c.device_option, "--points", std::to_string(c.k)});
    ASSERT_EQ(plan.exit_status, 0) << plan.err;
    const auto points = template_points(plan.out);
    ASSERT_EQ(points.size(), static_cast<std::size_t>(c.k)) << plan.out;
    // Never worse than the best usual pattern by the criterion (the figures
    // against the table: plan_cli_test.cpp).
    double planned = 0.0;
    double usual = 0.0;
    const std::size_t ratio_at = plan.out.find("  criterion of this plan ");
    ASSERT_NE(ratio_at, std::string::npos) << plan.out;
    // Both numbers must be read, hence the count of 2. Otherwise planned and usual would keep
    // their zeros, and the comparison below would hold without testing anything.
    ASSERT_EQ(std::sscanf(plan.out.c_str() + ratio_at,
                          "  criterion of this plan %lf, of the best usual pattern %lf", &planned,
                          &usual),
              2);
    EXPECT_LE(planned, usual) << plan.out;
    // Filled in with the device's noise figures, the template is a
    // measurement file.
    std::string filled;
    for (const auto& [mag, deg] : points) {
      char line[96];
      std::snprintf(line, sizeof line, "%.3f %.2f %.4f\n", mag, deg,
                    nf::testing::noise_figure_db(c.device, mag, deg));
      filled += line;
    }
    dir.write_file("meas.txt", filled);
    const ChildResult fit = report(dir, {"meas.txt"});
    ASSERT_EQ(fit.exit_status, 0) << fit.err << filled;
    // The uncertainty rows are looked up from these headings onward, so a row with the same label
    // earlier in either output cannot be read by mistake.
    const std::size_t fit_part = fit.out.find("uncertainties (one standard");
    const std::size_t plan_part = plan.out.find("predicted uncertainties");
    ASSERT_NE(fit_part, std::string::npos);
    ASSERT_NE(plan_part, std::string::npos);
    for (const char* row : {"    NFmin dB", "    Rn ohm", "    |GAopt|", "    ang GAopt deg"}) {
      const double predicted = plus_minus_of(plan.out, row, plan_part);
      const double fitted = plus_minus_of(fit.out, row, fit_part);
      // Three percent covers the rounding of the template's points and of the noise figures. The
      // added 1e-4 keeps small predictions from being held tighter than their printed digits: a
      // prediction of 0.050 allows 0.0016.
      EXPECT_NEAR(fitted, predicted, 0.03 * predicted + 1e-4) << c.device_option << row;
    }
    // --plan FILE judges the same points alike.
    const ChildResult judged = report(dir, {"--plan", "meas.txt", "--device", c.device_option});
    ASSERT_EQ(judged.exit_status, 0) << judged.err;
    // Compared exactly, as printed: the file holds the planned points, so judging them must give
    // the same figure as choosing them. The third column of meas.txt must not disturb --plan.
    EXPECT_EQ(plus_minus_of(judged.out, "    Rn ohm"),
              plus_minus_of(plan.out, "    Rn ohm", plan_part));
  }
}

TEST(UncertaintyExecutable, PlanMonteCarloAndCandidatesFile) {
  TempDir dir;
  std::string candidates;
  // Magnitudes run from 0.100 to 0.780 in steps of 0.02 and start again at i = 35. Angles grow by
  // 37 degrees from -180 up to 1263, so the candidates spread around the chart and the reader must
  // also accept angles beyond a full turn; i = 10 gives "0.300 190.0".
  for (int i = 0; i < 40; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%.3f %.1f\n", 0.1 + 0.02 * (i % 35), 37.0 * i - 180.0);
    candidates += line;
  }
  dir.write_file("cand.txt", candidates);
  const ChildResult plan = report(dir, {"--plan", "--candidates", "cand.txt", "--points", "6",
                                        "--monte-carlo", "2000", "--seed", "5"});
  ASSERT_EQ(plan.exit_status, 0) << plan.err;
  EXPECT_NE(plan.out.find("40 candidates of cand.txt"), std::string::npos);
  const auto points = template_points(plan.out);
  ASSERT_EQ(points.size(), 6u);
  // The Monte Carlo spread confirms the predicted Rn uncertainty to 20 %.
  const double predicted = plus_minus_of(plan.out, "    Rn ohm");
  const std::size_t mc = plan.out.find("Monte Carlo: 2000 simulated sets (seed 5)");
  ASSERT_NE(mc, std::string::npos) << plan.out;
  // The search starts at the Monte Carlo heading, because the predicted table above it has a row
  // with the same label. The spread is read from character 19 of the row, past the label, so a
  // change of the column layout has to be followed here.
  const std::size_t row = plan.out.find("    Rn ohm", mc);
  const double spread = std::strtod(plan.out.c_str() + row + 19, nullptr);
  // The spread of 2000 normal values is itself uncertain by about 1 / sqrt(4000), or 1.6 percent,
  // so 20 percent leaves ample room for chance and still catches a wrong prediction.
  EXPECT_NEAR(spread, predicted, 0.2 * predicted) << plan.out;
}

TEST(UncertaintyExecutable, PlantedOutlierIsFlaggedAndDropped) {
  TempDir dir;
  dir.write_file("meas.txt",
                 pattern_file(nf::testing::tuner_pattern(12), kDevice, 0.6, 6));  // measurement 7
  const ChildResult table = report(dir, {"meas.txt"});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  // The planted point is flagged (a neighbour it pulls may be too).
  EXPECT_NE(table.out.find("outliers (leave-one-out error above 3 expected spreads): "),
            std::string::npos)
      << table.out;
  // The fit that judges measurement 7 leaves it out, so its error is the full planted 0.6 dB. At
  // 6.6 expected spreads, one spread is about 0.091 dB here, and the limit of 3 lies near 0.27 dB.
  EXPECT_NE(table.out.find("    measurement 7: error  0.6000 dB, 6.6 expected spreads"),
            std::string::npos)
      << table.out;
  const ChildResult rejected = report(dir, {"meas.txt", "--reject-outliers"});
  ASSERT_EQ(rejected.exit_status, 0) << rejected.err;
  // Twelve less one: only measurement 7 may go, even where the first table flags a neighbour as
  // well, and the fit of the remaining eleven must flag nothing.
  EXPECT_NE(rejected.out.find("meas.txt, 11 measurements"), std::string::npos) << rejected.out;
  EXPECT_NE(rejected.out.find("1 measurement(s) dropped"), std::string::npos);
  EXPECT_NE(rejected.out.find("dropped measurement 7 (line 7)"), std::string::npos);
  EXPECT_NE(rejected.out.find("expected spreads): none"), std::string::npos);
  // Without the outlier the fit returns the device.
  const ChildResult json = report(dir, {"meas.txt", "--reject-outliers", "--json"});
  // The count and the line number come back as doubles, but small integers are exact, so they are
  // compared with EXPECT_EQ.
  const std::vector<double> v = json_values(dir, json.out,
                                            "d['fit']['rn_ohm'], len(d['input']['measurements']), "
                                            "d['fit']['uncertainty']['rejected'][0]['line']");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[0], 10.0, 0.05);
  EXPECT_EQ(v[1], 11.0);
  EXPECT_EQ(v[2], 7.0);
}

// A random pattern of 1,000 measurements over |Gs| <= 0.8 (normal noise of
// 0.005 dB), every tenth noise figure 0.5 dB high: the leave-one-out fits
// (counted in the JSON as refits where the series did not reach), the
// outlier test (the spoiled points pull the fit of all, so it flags more
// than them) and --reject-outliers of many measurements, which drops the
// spoiled ones first. Twelve measurements are each refitted.
TEST(UncertaintyExecutable, ManyMeasurementsLeaveOneOutAndRejection) {
  TempDir dir;
  nf::testing::Noise uniform(99);
  // Maps a draw between -1 and 1 to one between 0 and 1, as the formulas below need.
  const auto unit = [&uniform] { return 0.5 + 0.5 * uniform.next(1.0); };
  const nf::testing::Device device{0.8, 0.12, 0.44, 60.0};
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    // The square root spreads the points evenly over the area of the disc; without it they would
    // crowd at the centre. Half of them fall within 0.8 * sqrt(0.5) = 0.57. As in pattern_file,
    // rounding comes before the noise figure is computed.
    const double mag = std::round(0.8 * std::sqrt(unit()) * 1e4) / 1e4;
    const double deg = std::round((360.0 * unit() - 180.0) * 100.0) / 100.0;
    // The Box-Muller transform: two uniform draws give one normal value of mean 0 and spread 1,
    // scaled to 0.005 dB below.
    const double normal =
        std::sqrt(-2.0 * std::log(1.0 - unit())) * std::cos(2.0 * nf::testing::kPi * unit());
    const double nf =
        nf::testing::noise_figure_db(device, mag, deg) + 0.005 * normal + (i % 10 == 0 ? 0.5 : 0.0);
    char line[96];
    std::snprintf(line, sizeof line, "%.4f %.2f %.4f\n", mag, deg, nf);
    text += line;
  }
  dir.write_file("many.txt", text);
  dir.write_file("twelve.txt", pattern_file(nf::testing::tuner_pattern(12), kDevice));
  // --sigma-nf states the noise really added. With the default of 0.05 dB the same errors would
  // count for far fewer expected spreads, and the outlier test would be a different one.
  const ChildResult plain = report(dir, {"many.txt", "--json", "--sigma-nf", "0.005"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const ChildResult rejected =
      report(dir, {"many.txt", "--json", "--sigma-nf", "0.005", "--reject-outliers"});
  ASSERT_EQ(rejected.exit_status, 0) << rejected.err;
  const ChildResult twelve = report(dir, {"twelve.txt", "--json"});
  ASSERT_EQ(twelve.exit_status, 0) << twelve.err;
  dir.write_file("plain.json", plain.out);
  dir.write_file("rejected.json", rejected.out);
  dir.write_file("twelve.json", twelve.out);
  // A failed assert ends the script with a nonzero status and shows the offending values on
  // standard error. The first 100 dropped lines must be exactly the spoiled ones, so the order of
  // the rejected list matters. Up to 9 good measurements may follow them, the input must shrink by
  // the number dropped, and the last fit must flag none.
  dir.write_file("check.py",
                 "import json\n"
                 "def load(name):\n"
                 "    def refuse(c): raise ValueError('not JSON: ' + c)\n"
                 "    return json.loads(open(name).read(), parse_constant=refuse)\n"
                 "p, r, t = load('plain.json'), load('rejected.json'), load('twelve.json')\n"
                 "spoiled = set(range(1, 1001, 10))\n"
                 "loo = p['leave_one_out']\n"
                 "assert type(loo['refits']) is int and 0 <= loo['refits'] <= 1000, loo['refits']\n"
                 "assert loo['failed_fits'] == 0 and None not in loo['errors_db']\n"
                 "assert t['leave_one_out']['refits'] == 12, t['leave_one_out']\n"
                 "flagged = set(p['fit']['uncertainty']['outliers']['flagged'])\n"
                 "assert spoiled <= flagged, sorted(spoiled - flagged)\n"
                 "lines = [x['line'] for x in r['fit']['uncertainty']['rejected']]\n"
                 "assert len(set(lines)) == len(lines) and len(lines) < 110, lines\n"
                 "assert set(lines[:100]) == spoiled, sorted(set(lines[:100]) ^ spoiled)\n"
                 "assert len(r['input']['measurements']) == 1000 - len(lines)\n"
                 "assert r['fit']['uncertainty']['outliers']['flagged'] == []\n"
                 "print('result: refits', loo['refits'], 'rejected', len(lines))\n");
  const ChildResult check = nf::testing::run_python({"check.py"}, dir.path());
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  // Only a record for the test log: the counts of refits and rejections may vary within the limits
  // that the script asserts.
  std::printf("  %s", check.out.c_str());
}

TEST(UncertaintyExecutable, PhysicalKeepsTheFitInsideTheRegion) {
  // The first device has Fmin = 10^0.3 = 1.995, so Fmin - 1 = 0.995. Its optimum, 0.3 at 45
  // degrees, has a normalized conductance of 0.91 / 1.514 = 0.601, so 4N = 4 * 0.05 * 0.601 =
  // 0.12, far below what the condition asks for.
  TempDir dir;
  // A device quieter than its noise resistance allows (4N < Fmin - 1).
  dir.write_file("meas.txt",
                 nf::testing::measurement_file({3.0, 0.05, 0.3, 45.0}, 7, nullptr, 0.0));
  const ChildResult free_fit = report(dir, {"meas.txt", "--json"});
  const ChildResult physical = report(dir, {"meas.txt", "--json", "--physical"});
  ASSERT_EQ(physical.exit_status, 0) << physical.err;
  const std::vector<double> before = json_values(dir, free_fit.out, "d['checks']['passed']");
  const std::vector<double> after =
      json_values(dir, physical.out,
                  "d['checks']['passed'], u['physical']['constrained'], d['residuals']['rms_db']");
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 3u);
  // The free fit must fail the check first; otherwise the constrained one would have nothing to
  // correct and its success would prove nothing.
  EXPECT_EQ(before[0], 0.0);
  EXPECT_EQ(after[0], 1.0);
  EXPECT_EQ(after[1], 1.0);
  // The data have no noise added but describe a device outside the region, so a fit held on the
  // boundary cannot pass through the points and must leave a residual.
  EXPECT_GT(after[2], 0.0);
  const ChildResult table = report(dir, {"meas.txt", "--physical", "--strict"});
  EXPECT_NE(table.out.find("physical fit (--physical): the free fit lies outside the physical "
                           "region (Fmin - 1 <= 4N fails); fitted on the boundary Fmin - 1 = 4N"),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("physical check: passed"), std::string::npos);
  // A physical fit is left as it is.
  dir.write_file("good.txt", nf::testing::measurement_file(kDevice, 7, nullptr, 0.0));
  const ChildResult good = report(dir, {"good.txt", "--physical"});
  EXPECT_NE(good.out.find("the fit lies inside the physical region; nothing to constrain"),
            std::string::npos);
}

TEST(UncertaintyExecutable, TouchstoneCommentLine) {
  TempDir dir;
  dir.write_file("meas.txt", nf::testing::measurement_file(kDevice, 7, nullptr, 0.0));
  const ChildResult r = report(dir, {"meas.txt", "--touchstone", "--freq", "2"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::size_t end = r.out.find('\n');
  // Everything after the first output line. The last check of the test then demands that its only
  // newline is the final one, so the output is two lines in all and the comment is not wrapped.
  const std::string comment = r.out.substr(end + 1);
  // rfind with position 0 can match only at the start, so this tests for a prefix; the figures
  // after "NFmin " are left open. The text also pins the defaults, 0.05 dB and 0.
  EXPECT_EQ(
      comment.rfind("! standard uncertainties (noise figure +-0.05 dB, Gamma_s +-0): NFmin ", 0),
      0u)
      << comment;
  EXPECT_EQ(comment.find('\n'), comment.size() - 1);
}

// A command line with its exit status and message. The message is written without its newline; for
// status 4 it is only the beginning of the text.
struct UsageCase {
  std::vector<std::string> args;
  int status;
  std::string message;
};

TEST(UncertaintyExecutable, EveryRefusalOfTheNewOptions) {
  const std::string m = "noisefit-report: ";
  // Values just past a limit, such as 9.9e-5 and 10.01, stand beside extreme ones such as 1e-300.
  // For 3,1,0.2@30 the quoted ratio follows from N = 0.02 * 0.692: 4N = 0.055, and divided by Fmin
  // - 1 = 0.995 that is 0.056. The upper seed limit is 2^64 - 1.
  const UsageCase cases[] = {
      {{"meas.txt", "--sigma-nf", "0"},
       2,
       m + "--sigma-nf 0: the noise-figure uncertainty must be a number from 0.0001 to 10 dB "
           "(see --help)"},
      {{"meas.txt", "--sigma-nf", "x"},
       2,
       m + "--sigma-nf x: the noise-figure uncertainty must be a number from 0.0001 to 10 dB "
           "(see --help)"},
      // Beyond what the propagation can mean: infinite spreads, overflowing variances.
      {{"meas.txt", "--sigma-nf", "1e-300"},
       2,
       m + "--sigma-nf 1e-300: the noise-figure uncertainty must be a number from 0.0001 to 10 "
           "dB (see --help)"},
      {{"meas.txt", "--sigma-nf", "9.9e-5"},
       2,
       m + "--sigma-nf 9.9e-5: the noise-figure uncertainty must be a number from 0.0001 to 10 "
           "dB (see --help)"},
      {{"meas.txt", "--sigma-nf", "10.01"},
       2,
       m + "--sigma-nf 10.01: the noise-figure uncertainty must be a number from 0.0001 to 10 "
           "dB (see --help)"},
      {{"--plan", "--sigma-nf", "1e300"},
       2,
       m + "--sigma-nf 1e300: the noise-figure uncertainty must be a number from 0.0001 to 10 "
           "dB (see --help)"},
      {{"meas.txt", "--sigma-gamma", "-0.1"},
       2,
       m + "--sigma-gamma -0.1: the uncertainty of Gamma_s must be a number 0, or from 1e-06 to "
           "0.25 (see --help)"},
      {{"meas.txt", "--sigma-gamma", "1e-300"},
       2,
       m + "--sigma-gamma 1e-300: the uncertainty of Gamma_s must be a number 0, or from 1e-06 "
           "to 0.25 (see --help)"},
      {{"meas.txt", "--sigma-gamma", "0.3"},
       2,
       m + "--sigma-gamma 0.3: the uncertainty of Gamma_s must be a number 0, or from 1e-06 to "
           "0.25 (see --help)"},
      {{"meas.txt", "--monte-carlo", "1"},
       2,
       m + "--monte-carlo 1: the number of sets must be a whole number from 2 to 1000000 (see "
           "--help)"},
      {{"meas.txt", "--seed", "3"}, 2, m + "--seed is used only with --monte-carlo (see --help)"},
      {{"meas.txt", "--monte-carlo", "10", "--seed", "-3"},
       2,
       m + "--seed -3: the seed must be a whole number from 0 to 18446744073709551615 (see "
           "--help)"},
      {{"--plan", "--points", "3"},
       2,
       m + "--points 3: the number of points must be a whole number from 4 to 1000 (see --help)"},
      {{"--plan", "--device", "0.5,10"},
       2,
       m + "--device 0.5,10: give NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees) (see --help)"},
      {{"--plan", "--device", "0.5,-1,0.5@60"},
       2,
       m + "--device 0.5,-1,0.5@60: RN_OHM -1 is not above 0 and at most 10000 ohm (see --help)"},
      // The ranges and the physical condition of --receiver.
      {{"--plan", "--device", "3,1,0.2@30"},
       2,
       m + "--device 3,1,0.2@30: the parameters fail Fmin - 1 <= 4N (4N/(Fmin-1) = 0.056): no "
           "linear two-port is that quiet for its noise resistance and optimum (see --help)"},
      {{"--plan", "--max-gamma", "1"},
       2,
       m + "--max-gamma 1: the tuner's reach must be at least 0.05 and below 1 (see --help)"},
      {{"meas.txt", "--device", "0.5,10,0.5@60"},
       2,
       m + "--device is used only with --plan (see --help)"},
      {{"meas.txt", "--points", "7"},
       2,
       m + "--points is used only with --plan without FILE (see --help)"},
      {{"--plan", "meas.txt", "--points", "7"},
       2,
       m + "--points is used only with --plan without FILE (see --help)"},
      {{"--plan", "--json"},
       2,
       m + "--json is used only in a fit (FILE without --plan) (see --help)"},
      {{"--plan", "--physical"},
       2,
       m + "--physical is used only in a fit (FILE without --plan) (see --help)"},
      {{"--plan", "--max-gamma", "0.7", "--candidates", "c.txt"},
       2,
       m + "--max-gamma and --candidates cannot be combined (see --help)"},
      {{"--plan", "--points", "50", "--candidates", "meas.txt"},
       2,
       m + "--points 50: only 4 candidates to choose from"},
      {{"--plan", "--candidates", "meas.txt"},
       2,
       m + "7 points (the default of --points): only 4 candidates to choose from"},
      {{"--plan", "--candidates", "absent.txt"},
       2,
       m + "absent.txt: cannot be read (No such file or directory)"},
      {{"--plan", "bad.txt"},
       2,
       m + "bad.txt: line 2: expected the magnitude and angle in degrees of a source reflection "
           "coefficient"},
      {{"--plan", "meas.txt", "--strict"},
       4,
       m + "the pattern is warned (--strict): the predicted uncertainty of |Gopt| is"},
  };
  for (const UsageCase& c : cases) {
    TempDir dir;
    // Four valid lines serve both as a measurement file and as a list of exactly 4 candidates, too
    // few for 50 points or for the default of 7. absent.txt and c.txt are deliberately not
    // written: the first must fail on reading, the second must be refused for the combination of
    // options.
    dir.write_file("meas.txt", "0 0 1\n0.3 0 1\n0.3 90 1\n0.5 180 1\n");
    dir.write_file("bad.txt", "0.1 30\n0.2 deg\n");
    const ChildResult r = report(dir, c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0] << " " << r.err;
    // The strict warning goes on with a computed figure, so only its beginning is compared. The
    // other refusals must match to the last character and print nothing on standard output, so
    // that a script reading it gets no partial result.
    if (c.status == 4) {
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, c.message + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace nf::report
