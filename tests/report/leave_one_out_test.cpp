// Leave-one-out predictions: the moment series against fits made again
// without each point, and today's least-squares results (reference JSON of
// the cases in data/ls-cases) against the program's.
#include "report/computing/leave_one_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "report/computing/report.h"
#include "support/child_process.h"
#include "support/unit_fixture.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::run_child;
using nf::testing::TempDir;

// count noisy measurements of a device at random source points inside
// |Gs| <= 0.85, as a measurement file would hold them (three, one and four
// decimals).
MeasurementSet random_set(const nf::testing::Device& device, int count, double noise_db,
                          std::uint64_t seed) {
  nf::testing::Noise noise(seed);
  MeasurementSet set;
  for (int i = 0; i < count; ++i) {
    const double mag = 0.85 * std::sqrt(0.5 + 0.5 * noise.next(1.0));
    const double deg = 180.0 * noise.next(1.0);
    char text[3][32];
    std::snprintf(text[0], sizeof text[0], "%.3f", mag);
    std::snprintf(text[1], sizeof text[1], "%.1f", deg);
    std::snprintf(text[2], sizeof text[2], "%.4f",
                  nf::testing::noise_figure_db(device, std::stod(text[0]), std::stod(text[1])) +
                      noise.next(noise_db));
    Measurement& m = set.items.emplace_back();
    m.mag = real_const(text[0]);
    m.ang = real_const(text[1]);
    m.Nfdb = real_const(text[2]);
    m.line = i + 1;
  }
  return set;
}

struct SeriesCase {
  nf::testing::Device device;
  int count;
  double noise_db;
};

// The series gives the predictions of the fits made again, to 5e-9 of the
// predicted noise figure, on sets large enough that it is used. The fits
// made again are themselves determined only to that: Gauss-Newton stops
// where the sum of squares no longer tells a correction from rounding, and
// one unit in the last place of a column norm moves a prediction by up to
// 5e-9 of a noise figure (LeastSquaresResultsEqualTheReferenceCases).
TEST(LeaveOneOut, SeriesEqualsRefitsWithoutEachPoint) {
  const SeriesCase cases[] = {
      {{0.35, 0.12, 0.65, 25.0}, 101, 0.02},  {{0.80, 0.12, 0.45, 60.0}, 150, 0.05},
      {{1.20, 0.20, 0.30, 100.0}, 400, 0.02}, {{2.50, 0.50, 0.10, 150.0}, 400, 0.1},
      {{0.50, 0.11, 0.55, 40.0}, 1000, 0.02},
  };
  for (const SeriesCase& c : cases) {
    const MeasurementSet set =
        random_set(c.device, c.count, c.noise_db, 77 + static_cast<std::uint64_t>(c.count));
    const std::vector<SourcePoint> points = source_points(set);
    const LeastSquaresFit full = fit_least_squares(points);
    ASSERT_EQ(full.outcome, FitOutcome::converged);
    const std::vector<LeftOutPrediction> fast = leave_one_out(points, full.parameters);
    const std::vector<LeftOutPrediction> refits =
        leave_one_out(points, full.parameters, LeaveOneOutMethod::refit_every_point);
    int by_series = 0;
    double worst = 0.0;
    for (int i = 0; i < c.count; ++i) {
      const LeftOutPrediction& a = fast[static_cast<std::size_t>(i)];
      const LeftOutPrediction& b = refits[static_cast<std::size_t>(i)];
      ASSERT_TRUE(a.ok && b.ok) << c.count << " points, point " << i;
      if (!a.refitted) ++by_series;
      const double predicted = points[static_cast<std::size_t>(i)].nf_db - b.error_db;
      const double relative = std::fabs(a.error_db - b.error_db) / std::fabs(predicted);
      worst = std::fmax(worst, relative);
      EXPECT_LE(relative, 5e-9) << c.count << " points, point " << i << ": " << a.error_db
                                << " against " << b.error_db;
    }
    std::printf("  %4d points: %4d by the series, largest difference %.2e of the noise figure\n",
                c.count, by_series, worst);
    // Most points go through the series (else this test would not test it).
    EXPECT_GT(by_series, c.count / 2) << c.count << " points";
  }
}

// Today's least-squares reports of the reference cases (made by the program
// before leave-one-out was made linear and the column norms were summed as
// scaled squares, see data/make_ls_cases.py) against the program's: every
// parameter and every modelled and predicted noise figure to 1e-8 relative,
// the single-precision fields to one unit in the last place. The refinement
// stops at a stationary point to rounding (where no fraction of a correction
// lowers the sum of squares any more), so one unit in the last place of a
// column norm moves its result by up to 5e-9 of a noise figure: today's
// results are determined to that, and 1e-8 is the closest comparison they
// allow.
TEST(LeaveOneOut, LeastSquaresResultsEqualTheReferenceCases) {
  const std::string folder = std::string(NOISEFIT_SOURCE_DIR) + "/tests/report/data/ls-cases";
  TempDir dir;
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".txt") continue;
    ++cases;
    const std::string name = entry.path().stem().string();
    dir.write_file(name + ".txt", nf::testing::read_file(entry.path().string()));
    const ChildResult result =
        run_child(NOISEFIT_REPORT_EXE,
                  {"--json", name + ".txt", "--circle", "2.5", "--nf", "0.3@45"}, "", dir.path());
    ASSERT_EQ(result.exit_status, 0) << name << ": " << result.err;
    dir.write_file(name + ".json", result.out);
  }
  ASSERT_GT(cases, 50);
  // Compared by Python's json module: the values of both reports.
  dir.write_file("compare.py",
                 "import json, sys, os\n"
                 "ref_dir, new_dir = sys.argv[1], sys.argv[2]\n"
                 "worst = 0.0\n"
                 "def rel(a, b):\n"
                 "    return 0.0 if a == b else abs(a - b) / max(abs(a), abs(b))\n"
                 "bad = []\n"
                 "for name in sorted(os.listdir(ref_dir)):\n"
                 "    if not name.endswith('.json'): continue\n"
                 "    old = json.load(open(os.path.join(ref_dir, name)))\n"
                 "    new = json.load(open(os.path.join(new_dir, name)))\n"
                 "    pairs = [(old['fit'][k], new['fit'][k]) for k in ('rn_ohm', 'fmin')]\n"
                 "    # The references are of JSON schema 1 (nfopt_db, gaopt).\n"
                 "    singles = [(old['fit']['nfopt_db'], new['fit']['nfmin_db']),\n"
                 "               (old['fit']['r'], new['fit']['r'])]\n"
                 "    singles += [(old['fit']['gaopt'][k], new['fit']['gamma_opt'][k]) for k in "
                 "('re', 'im', 'mag', 'ang')]\n"
                 "    ms = old['input']['measurements']\n"
                 "    assert ms == new['input']['measurements'], name\n"
                 "    for m, a, b in zip(ms, old['residuals']['db'], new['residuals']['db']):\n"
                 "        pairs.append((m['nf_db'] - a, m['nf_db'] - b))\n"
                 "    lo, ln = old['leave_one_out'], new['leave_one_out']\n"
                 "    assert lo['failed_fits'] == ln['failed_fits'], name\n"
                 "    assert lo['worst_measurement'] == ln['worst_measurement'], name\n"
                 "    for m, a, b in zip(ms, lo['errors_db'], ln['errors_db']):\n"
                 "        assert (a is None) == (b is None), name\n"
                 "        if a is not None: pairs.append((m['nf_db'] - a, m['nf_db'] - b))\n"
                 "    for a, b in pairs:\n"
                 "        worst = max(worst, rel(a, b))\n"
                 "        if rel(a, b) > 1e-8: bad.append((name, a, b))\n"
                 "    # GAopt of the flat device (its noise figure varies by 0.05 dB over\n"
                 "    # the chart) is poorly determined: the stop moves it by up to 3e-7.\n"
                 "    limit = 1e-6 if name.startswith('flat') else 1.2e-7\n"
                 "    for a, b in singles:\n"
                 "        if rel(a, b) > limit: bad.append((name, a, b))\n"
                 "    # The conditions the values meet (passed weighs them by their\n"
                 "    # uncertainties since the references were made).\n"
                 "    for k, n in (('fmin_at_least_1',) * 2, ('r_positive',) * 2,\n"
                 "                 ('gaopt_inside_unit_circle', 'gamma_opt_inside_unit_circle'),\n"
                 "                 ('fmin_minus_1_at_most_4n',) * 2):\n"
                 "        assert old['checks'][k] == new['checks'][n], (name, k)\n"
                 "print('result: %.2e' % worst)\n"
                 "if bad:\n"
                 "    print('result:', bad[:10])\n"
                 "    sys.exit(1)\n");
  const ChildResult compare =
      nf::testing::run_python({"compare.py", folder, dir.path()}, dir.path(), 60);
  EXPECT_EQ(compare.exit_status, 0) << compare.out << compare.err;
  std::printf("  %d reference cases: largest relative difference %s", cases, compare.out.c_str());
}

}  // namespace
}  // namespace nf::report
