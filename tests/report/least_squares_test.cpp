// The least-squares fit: the QR solver, recovery of synthetic devices from
// 7 and 12 noisy measurements, and its accuracy against the four-point fit
// on the same data.
#include "report/computing/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "measurement_text.h"
#include "report/computing/compute_report.h"
#include "report/computing/report.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/parallel_blocks.h"
#include "support/memory_platform.h"
#include "support/unit_fixture.h"
#include "synthetic.h"
#include "textio/units.h"

namespace nf::report {
namespace {

using nf::testing::CDouble;
using nf::testing::Device;
using nf::testing::Noise;
using nf::testing::set_from_text;

// The fits run on an I/O layer of their own: the four-point fit's solver
// writes its messages on unit 0, here into memory.
using LeastSquaresFit = nf::testing::UnitFixture;

TEST(QrSolver, SolvesAnOverdeterminedConsistentSystemExactly) {
  // Rows built from x = (1, -2, 0.5, 3) with widely different column scales.
  const double x_true[4] = {1.0, -2.0, 0.5, 3.0};
  Row a[7];
  double rhs[7];
  for (int i = 0; i < 7; ++i) {
    const double t = 0.3 + i;
    a[i][0] = 1.0;
    a[i][1] = 1e3 * t;
    a[i][2] = 1e-3 * t * t;
    a[i][3] = std::sin(t);
    rhs[i] = 0.0;
    for (int j = 0; j < 4; ++j) rhs[i] += a[i][j] * x_true[j];
  }
  double x[4];
  ASSERT_TRUE(solve_least_squares(a, rhs, x));
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], x_true[j], 1e-9 * (1.0 + std::fabs(x_true[j])));
}

TEST(QrSolver, GivesTheLeastSquaresSolutionOfAnInconsistentSystem) {
  // Fitting a constant and three zero-mean columns: the constant is the mean.
  Row a[6];
  double rhs[6] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
  const double c1[6] = {1, -1, 0, 0, 0, 0};
  const double c2[6] = {0, 0, 1, -1, 0, 0};
  const double c3[6] = {0, 0, 0, 0, 1, -1};
  for (int i = 0; i < 6; ++i) {
    a[i][0] = 1.0;
    a[i][1] = c1[i];
    a[i][2] = c2[i];
    a[i][3] = c3[i];
  }
  double x[4];
  ASSERT_TRUE(solve_least_squares(a, rhs, x));
  EXPECT_NEAR(x[0], 63.0 / 6.0, 1e-12);
  EXPECT_NEAR(x[1], -0.5, 1e-12);  // (1 - 2) / 2
  EXPECT_NEAR(x[2], -2.0, 1e-12);
  EXPECT_NEAR(x[3], -8.0, 1e-12);
}

TEST(QrSolver, RefusesDependentColumns) {
  Row a[5];
  double rhs[5];
  for (int i = 0; i < 5; ++i) {
    a[i][0] = 1.0;
    a[i][1] = i;
    a[i][2] = 2.0 * i - 3.0;  // a combination of the first two
    a[i][3] = i * i;
    rhs[i] = 1.0;
  }
  double x[4];
  EXPECT_FALSE(solve_least_squares(a, rhs, x));
}

TEST_F(LeastSquaresFit, RecoversAnExactDeviceToRounding) {
  const Device device{0.8, 0.12, 0.45, 60.0};
  const MeasurementSet set = set_from_text(nf::testing::measurement_file(device, 12, nullptr, 0));
  Report report;
  ASSERT_EQ(compute_report(set, Requests{}, report).status, ExitStatus::done);
  EXPECT_EQ(report.method, Method::least_squares);
  // The file holds noise figures to four decimals: the fit sees that much
  // rounding and no more.
  EXPECT_NEAR(10.0 * std::log10(report.fmin), device.nfmin_db, 2e-4);
  EXPECT_NEAR(report.rn, device.r, 2e-4);
  EXPECT_NEAR(std::abs(report.gamma_opt), device.gopt_mag, 2e-4);
  EXPECT_LT(report.rms_db, 1e-4);
}

struct Errors {
  double nfmin_db = 0.0;
  double r_relative = 0.0;
  double gopt = 0.0;      // |fitted - true| in the reflection plane
  double gopt_mag = 0.0;  // ||fitted| - |true||
  bool failed = false;
};

Errors errors_of(const Device& device, const std::string& file_text) {
  const MeasurementSet set = set_from_text(file_text);
  Report report;
  Errors e;
  const InputError error = compute_report(set, Requests{}, report);
  if (error) {
    e.failed = true;
    return e;
  }
  constexpr double kPi = 3.14159265358979323846;
  e.nfmin_db = std::fabs(10.0 * std::log10(report.fmin) - device.nfmin_db);
  e.r_relative = std::fabs(report.rn - device.r) / device.r;
  e.gopt = std::abs(report.gamma_opt - std::polar(device.gopt_mag, device.gopt_deg * kPi / 180.0));
  e.gopt_mag = std::fabs(std::abs(report.gamma_opt) - device.gopt_mag);
  return e;
}

struct Summary {
  double mean_nf = 0, mean_r = 0, mean_g = 0, max_nf = 0, max_r = 0, max_g = 0, max_gm = 0;
  int failed = 0;
  int runs = 0;
  void add(const Errors& e) {
    ++runs;
    if (e.failed) {
      ++failed;
      return;
    }
    mean_nf += e.nfmin_db;
    mean_r += e.r_relative;
    mean_g += e.gopt;
    max_nf = std::fmax(max_nf, e.nfmin_db);
    max_r = std::fmax(max_r, e.r_relative);
    max_g = std::fmax(max_g, e.gopt);
    max_gm = std::fmax(max_gm, e.gopt_mag);
  }
  void finish() {
    const int ok = runs - failed;
    if (ok > 0) {
      mean_nf /= ok;
      mean_r /= ok;
      mean_g /= ok;
    }
  }
};

// Realistic low-noise devices, from a low-noise HEMT to a bipolar stage.
constexpr Device kDevices[] = {
    {0.35, 0.12, 0.65, 25.0},  {0.50, 0.11, 0.55, 40.0},  {0.80, 0.12, 0.45, 60.0},
    {1.20, 0.20, 0.30, 100.0}, {1.80, 0.35, 0.20, -30.0}, {2.50, 0.50, 0.10, 150.0},
};
constexpr int kTrials = 25;
constexpr double kNoiseDb = 0.02;

TEST_F(LeastSquaresFit, RecoversNoisyDevicesAndBeatsTheFourPointFit) {
  std::printf(
      "\n  parameter errors over %d noise draws of +-%.2f dB per device (mean / max)\n"
      "  device (NFmin dB, r, |Gopt|, ang)  fit     |dNFmin| dB      |dr|/r           |dGopt|"
      "     max||d|Gopt|| failed\n",
      kTrials, kNoiseDb);
  Summary all4, all7, all12;
  for (const Device& device : kDevices) {
    Summary s4, s7, s12;
    Noise noise(0x5EEDu + static_cast<std::uint64_t>(device.nfmin_db * 1000));
    for (int trial = 0; trial < kTrials; ++trial) {
      // One draw of 12 noisy points; the 7-point and four-point fits use the
      // first 7 and 4 of the same values.
      const std::string twelve = nf::testing::measurement_file(device, 12, &noise, kNoiseDb);
      std::string seven, four;
      std::istringstream lines(twelve);
      std::string line;
      for (int i = 0; std::getline(lines, line); ++i) {
        if (i < 7) seven += line + "\n";
        if (i < 4) four += line + "\n";
      }
      const Errors e12 = errors_of(device, twelve);
      const Errors e7 = errors_of(device, seven);
      s12.add(e12);
      s7.add(e7);
      s4.add(errors_of(device, four));
      all12.add(e12);
      all7.add(e7);
      for (const Errors* e : {&e7, &e12}) ASSERT_FALSE(e->failed);
      if (trial == 0) {
        // The fixed-seed draw meets the accuracy asked of the least-squares
        // fit on every device: NFmin within 0.05 dB, r within 5 %, |GAopt|
        // within 0.02 (the tuner's points reach |Gs| = 0.8, around every
        // optimum of the table).
        for (const Errors* e : {&e7, &e12}) {
          EXPECT_LT(e->nfmin_db, 0.05) << "NFmin " << device.nfmin_db;
          EXPECT_LT(e->r_relative, 0.05) << "NFmin " << device.nfmin_db;
          EXPECT_LT(e->gopt_mag, 0.02) << "NFmin " << device.nfmin_db;
        }
      }
    }
    for (Summary* s : {&s4, &s7, &s12}) s->finish();
    const char* names[3] = {"4-point", "LS 7", "LS 12"};
    const Summary* rows[3] = {&s4, &s7, &s12};
    for (int k = 0; k < 3; ++k) {
      std::printf(
          "  (%.2f, %.2f, %.2f, %6.1f)          %-7s %.4f / %.4f  %.4f / %.4f  %.4f / %.4f  %.4f "
          "%d\n",
          device.nfmin_db, device.r, device.gopt_mag, device.gopt_deg, names[k], rows[k]->mean_nf,
          rows[k]->max_nf, rows[k]->mean_r, rows[k]->max_r, rows[k]->mean_g, rows[k]->max_g,
          rows[k]->max_gm, rows[k]->failed);
    }
    // On every device both least-squares fits have smaller mean errors than
    // the four-point fit of the same draws (the four-point means are over its
    // converged fits only; the table counts its failures).
    for (const Summary* ls : {&s7, &s12}) {
      if (s4.failed == kTrials) continue;
      EXPECT_LT(ls->mean_nf, s4.mean_nf) << "NFmin " << device.nfmin_db;
      EXPECT_LT(ls->mean_r, s4.mean_r) << "NFmin " << device.nfmin_db;
      EXPECT_LT(ls->mean_g, s4.mean_g) << "NFmin " << device.nfmin_db;
    }
    // Twelve points do better than seven.
    EXPECT_LT(s12.mean_nf + s12.mean_r + s12.mean_g, s7.mean_nf + s7.mean_r + s7.mean_g);
  }
}

TEST_F(LeastSquaresFit, IdenticalSourcePointsAreASingularSystem) {
  const MeasurementSet set =
      set_from_text("0.3 45 1.5\n0.3 45 1.5\n0.3 45 1.51\n0.3 45 1.49\n0.3 45 1.5\n");
  EXPECT_EQ(fit_least_squares(source_points(set)).outcome, FitOutcome::singular);
}

TEST_F(LeastSquaresFit, LeaveOneOutUsesEveryPointButOne) {
  // Eleven exact points and one far off: every fit without the odd point
  // predicts it badly, and the odd point is the worst prediction.
  const Device device{1.0, 0.15, 0.35, 70.0};
  std::string text = nf::testing::measurement_file(device, 12, nullptr, 0);
  const std::size_t last = text.rfind(' ', text.size() - 2);
  const double odd = std::stod(text.substr(last + 1)) + 0.3;
  char replaced[32];
  std::snprintf(replaced, sizeof replaced, "%.4f\n", odd);
  text = text.substr(0, last + 1) + replaced;
  const MeasurementSet set = set_from_text(text);
  Report report;
  ASSERT_EQ(compute_report(set, Requests{}, report).status, ExitStatus::done);
  ASSERT_TRUE(report.leave_one_out.done);
  EXPECT_EQ(report.leave_one_out.failed, 0);
  EXPECT_EQ(report.leave_one_out.worst, 11);
  EXPECT_EQ(report.leave_one_out.max_db, std::fabs(report.rows[11].left_out.error_db));
  EXPECT_NEAR(report.rows[11].left_out.error_db, 0.3, 0.01);
  // Its residual in the fit of all twelve is smaller: the fit leans toward it.
  EXPECT_LT(std::fabs(report.rows[11].residual_db), report.leave_one_out.max_db);
}

// The same bits: a double compared by its representation, so that equal
// NaNs match and 0 and -0 do not.
bool same_bits(double a, double b) {
  std::uint64_t x = 0, y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The fits without each point made side by side are the fits made one at a
// time, to the bit: the outcome, the corrections, the start and the
// parameters of every fit, on seeded random sets of 5 to 40 points (random
// devices, |Gs| up to 0.9, noise of 0.005 to 0.2 dB, some weighted by
// their own uncertainties, some with repeated points whose refits are
// singular, some spoiled by an outlier).
TEST(FitsWithoutEach, SideBySideEqualOneAtATimeToTheBit) {
  Noise noise(20261226);
  const auto uniform = [&noise](double low, double high) {
    return low + (high - low) * (noise.next(0.5) + 0.5);
  };
  int sets = 0, fits = 0, singular = 0, not_converged = 0, quietest = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int count = trial % 9 == 0 ? 5 + trial % 4 : static_cast<int>(uniform(5.0, 41.0));
    const Device device{uniform(0.2, 3.0), uniform(0.04, 1.2), uniform(0.0, 0.85),
                        uniform(-180.0, 180.0)};
    const double amplitude = uniform(0.005, 0.2);
    const double reach = uniform(0.3, 0.9);
    const bool weighted = trial % 5 == 1;
    std::vector<SourcePoint> points;
    for (int i = 0; i < count; ++i) {
      const double mag = reach * std::sqrt(uniform(0.0, 1.0));
      const double deg = uniform(-180.0, 180.0);
      SourcePoint s;
      const CDouble y = (1.0 - std::polar(mag, deg * 3.14159265358979323846 / 180.0)) /
                        (1.0 + std::polar(mag, deg * 3.14159265358979323846 / 180.0));
      s.g = y.real();
      s.b = y.imag();
      s.nf_db = nf::testing::noise_figure_db(device, mag, deg) + noise.next(amplitude);
      if (weighted) s.u_db = amplitude * uniform(0.5, 2.0);
      points.push_back(s);
    }
    // Repeated points: the fits without one of the distinct ones are singular.
    if (trial % 7 == 3) {
      for (int i = 4; i < count; ++i)
        points[static_cast<std::size_t>(i)] = points[static_cast<std::size_t>(i % 3)];
    }
    if (trial % 11 == 5) points[static_cast<std::size_t>(trial % count)].nf_db += 0.7;
    ++sets;
    FitWorkspace work;
    std::vector<nf::report::LeastSquaresFit> side(points.size());
    fit_least_squares_without_each(points, work, side);
    FitWorkspace alone_work;
    alone_work.prepare_linear(points);
    for (int i = 0; i < count; ++i) {
      const nf::report::LeastSquaresFit alone = fit_least_squares(points, i, alone_work);
      const nf::report::LeastSquaresFit& s = side[static_cast<std::size_t>(i)];
      ++fits;
      singular += alone.outcome == FitOutcome::singular;
      not_converged += alone.outcome == FitOutcome::no_convergence;
      quietest += alone.started_at_quietest;
      ASSERT_EQ(static_cast<int>(s.outcome), static_cast<int>(alone.outcome))
          << "set " << trial << " without " << i;
      ASSERT_EQ(s.iterations, alone.iterations) << "set " << trial << " without " << i;
      ASSERT_EQ(s.started_at_quietest, alone.started_at_quietest);
      const NoiseParameters& a = alone.parameters;
      const NoiseParameters& b = s.parameters;
      ASSERT_TRUE(same_bits(a.fmin, b.fmin) && same_bits(a.rn, b.rn) &&
                  same_bits(a.g_opt, b.g_opt) && same_bits(a.b_opt, b.b_opt))
          << "set " << trial << " without " << i << ": fmin " << a.fmin << " / " << b.fmin;
    }
  }
  std::printf(
      "  %d sets, %d fits without one point: %d singular, %d not converged, %d started "
      "at the quietest source\n",
      sets, fits, singular, not_converged, quietest);
  // The sets reach the fits' other outcomes too.
  EXPECT_GT(singular, 0);
  EXPECT_GT(fits - singular - not_converged, fits / 2);
}

// A set of more than one block of points is fitted with its points' work in
// blocks side by side (each point's rows and residuals in its own place):
// a fit leaving out the first, a middle or the last point is the fit of the
// set without it, to the bit, weighted or not; the fit of all points is
// where the gradient of the sum of squares vanishes, summed in long double
// apart from the fit (its systems are solved in blocks); and dependent
// columns are found singular.
TEST(LargeSetFit, EachPointsRowsAreItsOwn) {
  Noise noise(8193);
  const auto uniform = [&noise](double low, double high) {
    return low + (high - low) * (noise.next(0.5) + 0.5);
  };
  const Device device{0.9, 0.2, 0.45, 70.0};
  constexpr std::size_t kCount = 3 * nf::report::kPointsPerBlock + 17;
  for (const bool weighted : {false, true}) {
    std::vector<SourcePoint> points;
    for (std::size_t i = 0; i < kCount; ++i) {
      const double mag = 0.85 * std::sqrt(uniform(0.0, 1.0));
      const double deg = uniform(-180.0, 180.0);
      const CDouble gamma = std::polar(mag, deg * 3.14159265358979323846 / 180.0);
      const CDouble y = (1.0 - gamma) / (1.0 + gamma);
      SourcePoint s;
      s.g = y.real();
      s.b = y.imag();
      s.nf_db = nf::testing::noise_figure_db(device, mag, deg) + noise.next(0.05);
      if (weighted) s.u_db = uniform(0.01, 0.05);
      points.push_back(s);
    }
    for (const std::size_t out : {std::size_t{0}, kCount / 2 + 3, kCount - 1}) {
      std::vector<SourcePoint> without = points;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(out));
      const nf::report::LeastSquaresFit a = fit_least_squares(points, static_cast<int>(out));
      const nf::report::LeastSquaresFit b = fit_least_squares(without);
      ASSERT_EQ(a.outcome, FitOutcome::converged) << "without " << out;
      ASSERT_EQ(b.outcome, FitOutcome::converged) << "without " << out;
      EXPECT_EQ(a.iterations, b.iterations) << "without " << out;
      EXPECT_TRUE(same_bits(a.parameters.fmin, b.parameters.fmin) &&
                  same_bits(a.parameters.rn, b.parameters.rn) &&
                  same_bits(a.parameters.g_opt, b.parameters.g_opt) &&
                  same_bits(a.parameters.b_opt, b.parameters.b_opt))
          << "weighted " << weighted << ", without " << out;
    }
    const nf::report::LeastSquaresFit all = fit_least_squares(points);
    ASSERT_EQ(all.outcome, FitOutcome::converged);
    const NoiseParameters& p = all.parameters;
    long double gradient[4] = {}, column[4] = {}, residuals = 0.0L;
    for (const SourcePoint& s : points) {
      const long double dg = s.g - p.g_opt, db = s.b - p.b_opt;
      const long double f = p.fmin + p.rn / s.g * (dg * dg + db * db);
      const long double w = s.u_db > 0.0 ? 1.0L / s.u_db : 1.0L;
      const long double e = w * (s.nf_db - 10.0L * std::log10(f));
      const long double k = w * 10.0L / (f * std::log(10.0L));
      const long double j[4] = {k, k * (dg * dg + db * db) / s.g, -2.0L * k * p.rn * dg / s.g,
                                -2.0L * k * p.rn * db / s.g};
      for (int c = 0; c < 4; ++c) {
        gradient[c] += j[c] * e;
        column[c] += j[c] * j[c];
      }
      residuals += e * e;
    }
    for (int c = 0; c < 4; ++c) {
      EXPECT_LT(std::fabs(static_cast<double>(gradient[c] / std::sqrt(column[c] * residuals))),
                1e-9)
          << "weighted " << weighted << ", parameter " << c;
    }
  }
  // Three distinct sources repeated over the blocks leave the columns
  // dependent: singular, as for a short set.
  std::vector<SourcePoint> repeated;
  for (std::size_t i = 0; i < kCount; ++i) {
    SourcePoint s;
    s.g = 1.0 + 0.1 * static_cast<double>(i % 3);
    s.b = 0.2 * static_cast<double>(i % 3);
    s.nf_db = 1.0 + 0.01 * static_cast<double>(i % 3);
    repeated.push_back(s);
  }
  EXPECT_EQ(fit_least_squares(repeated).outcome, FitOutcome::singular);
}

// Fewer than five points leave no fit without one point; a span of the wrong
// size is refused whole.
TEST(FitsWithoutEach, TooFewPointsAreSingular) {
  std::vector<SourcePoint> points(4);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].g = 0.5 + 0.3 * static_cast<double>(i);
    points[i].b = 0.2 * static_cast<double>(i) - 0.3;
    points[i].nf_db = 1.0 + 0.1 * static_cast<double>(i);
  }
  FitWorkspace work;
  std::vector<nf::report::LeastSquaresFit> fits(points.size());
  fits[0].outcome = FitOutcome::converged;
  fit_least_squares_without_each(points, work, fits);
  for (const nf::report::LeastSquaresFit& fit : fits) EXPECT_EQ(fit.outcome, FitOutcome::singular);
}

}  // namespace
}  // namespace nf::report
