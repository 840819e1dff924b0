// The trend check of a sweep: smooth parameter curves pass, a planted
// deviation is flagged with the parameter that stood off, and a synthetic
// sweep measured with noise, read through the option line and grouping and
// fitted frequency by frequency, flags exactly the frequency with a bad
// measurement.
#include "report/computing/trend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>

#include "report/computing/least_squares.h"
#include "report/reading/measurement_layout.h"
#include "sweep_synthetic.h"

namespace nf::report {
namespace {

using nf::testing::SweepDevice;

constexpr double kPi = 3.14159265358979323846;

// The model's parameters at f GHz as trend points.
TrendPoint model_point(double f_ghz) {
  TrendPoint p;
  p.freq_hz = f_ghz * 1e9;
  p.value = {SweepDevice::nfmin_db(f_ghz), SweepDevice::rn_ohm(f_ghz), SweepDevice::gopt_mag(f_ghz),
             SweepDevice::gopt_deg(f_ghz)};
  return p;
}

std::vector<TrendPoint> model_sweep(int count) {
  std::vector<TrendPoint> points;
  for (const double f : nf::testing::sweep_frequencies(0.4, 0.1, count)) {
    points.push_back(model_point(f));
  }
  return points;
}

TEST(TrendCheck, SmoothCurvesPassAndAPlantedDeviationIsFlaggedWithItsParameter) {
  const TrendResult clean = check_trend(model_sweep(17));
  ASSERT_TRUE(clean.checked) << clean.not_checked;
  EXPECT_EQ(clean.off_count, 0);
  for (const TrendFlag& f : clean.flags) {
    EXPECT_TRUE(f.checked);
    EXPECT_FALSE(f.off);
    // The model's parameters are straight lines in frequency.
    for (const double d : f.deviation) EXPECT_LT(std::fabs(d), 1e-9);
  }

  // The floors hold in the middle; towards the ends, where the local fit
  // extrapolates, they grow (at the ends about twice). That of the angle is
  // 0.05 across the chart.
  const std::vector<TrendPoint> model = model_sweep(17);
  const auto floor = [&](std::size_t at, std::size_t q) {
    const double floors[kTrendParameters] = {0.1, 0.15 * clean.flags[at].expected[kTrendRn], 0.05,
                                             0.05 / model[at].value[kTrendGoptMag] * 180.0 / kPi};
    return floors[q];
  };
  for (std::size_t q = 0; q < kTrendParameters; ++q) {
    EXPECT_NEAR(clean.flags[8].threshold[q], floor(8, q), 1e-12) << q;
    EXPECT_GT(clean.flags[0].threshold[q] / floor(0, q), 1.2) << q;
    EXPECT_LT(clean.flags[0].threshold[q] / floor(0, q), 2.5) << q;
    EXPECT_GE(clean.flags[1].threshold[q] / floor(1, q), 1.0 - 1e-9) << q;
  }

  // Each parameter in turn, at an end, next to an end and in the middle:
  // 1.2 times its threshold flagged (that parameter only), 0.8 times not.
  for (int q = 0; q < kTrendParameters; ++q) {
    const std::size_t qi = static_cast<std::size_t>(q);
    for (const int at : {0, 1, 8, 15, 16}) {
      for (const double factor : {1.2, 0.8, -1.2, -0.8}) {
        std::vector<TrendPoint> points = model_sweep(17);
        const std::size_t i = static_cast<std::size_t>(at);
        const double step = factor * clean.flags[i].threshold[qi];
        points[i].value[qi] += step;
        const TrendResult r = check_trend(points);
        ASSERT_TRUE(r.checked);
        const bool expect_flag = std::fabs(factor) > 1.0;
        EXPECT_EQ(r.off_count, expect_flag ? 1 : 0) << q << " at " << at << " x" << factor;
        EXPECT_EQ(r.flags[i].off, expect_flag) << q << " at " << at;
        EXPECT_EQ(r.flags[i].parameters, expect_flag ? 1u << q : 0u) << q << " at " << at;
        if (expect_flag) {
          EXPECT_NEAR(r.flags[i].deviation[qi], step + clean.flags[i].deviation[qi], 1e-9);
          EXPECT_EQ(trend_parameter_list(r.flags[i].parameters), trend_parameter_name(q));
        }
      }
    }
  }
  EXPECT_EQ(trend_parameter_list((1u << kTrendNfmin) | (1u << kTrendGoptAngle)),
            "NFmin, Gopt angle");
}

TEST(TrendCheck, UncertaintiesWidenTheThresholdAndWeightTheFit) {
  std::vector<TrendPoint> points = model_sweep(11);
  points[5].value[kTrendNfmin] += 0.25;
  EXPECT_TRUE(check_trend(points).flags[5].off);
  // With u = 0.1 dB everywhere the threshold is z sqrt(u^2 + u_fit^2) (the
  // model's lines leave no model uncertainty), z the normal quantile of
  // 0.002 shared by 44 deviations.
  for (TrendPoint& p : points) p.uncertainty = {0.1, 1.0, 0.01, 1.0};
  const TrendResult wide = check_trend(points);
  EXPECT_NEAR(wide.z, two_sided_normal_quantile(0.002 / 44.0), 1e-12);
  EXPECT_FALSE(wide.flags[5].off);
  // In the middle of an evenly stepped sweep with equal u: u_fit^2 = u^2 / 2.
  EXPECT_NEAR(wide.flags[5].threshold[kTrendNfmin], wide.z * 0.1 * std::sqrt(1.5), 1e-12);
  // A neighbour with a large uncertainty and a wrong value barely moves the
  // weighted local fit.
  std::vector<TrendPoint> weighted = model_sweep(11);
  for (TrendPoint& p : weighted) p.uncertainty = {0.01, 0.2, 0.002, 0.2};
  weighted[4].value[kTrendRn] += 5.0;
  weighted[4].uncertainty[kTrendRn] = 50.0;
  const TrendResult w = check_trend(weighted);
  EXPECT_FALSE(w.flags[4].off);
  EXPECT_NEAR(w.flags[5].expected[kTrendRn], weighted[5].value[kTrendRn], 0.05);
}

TEST(TrendCheck, TwoSidedNormalQuantile) {
  // scipy.stats.norm.isf(p / 2).
  EXPECT_NEAR(two_sided_normal_quantile(0.05), 1.9599639845400545, 1e-12);
  EXPECT_NEAR(two_sided_normal_quantile(0.001), 3.2905267314918945, 1e-12);
  EXPECT_NEAR(two_sided_normal_quantile(1e-6), 4.891638475698591, 1e-12);
  EXPECT_NEAR(two_sided_normal_quantile(0.002 / 64), 4.164160673543728, 1e-12);
}

TEST(TrendCheck, NeedsFiveUsableDistinctFrequencies) {
  std::vector<TrendPoint> points = model_sweep(5);
  EXPECT_TRUE(check_trend(points).checked);
  points[2].usable = false;
  TrendResult r = check_trend(points);
  EXPECT_FALSE(r.checked);
  EXPECT_EQ(r.not_checked, "4 frequencies fitted; the trend check needs at least 5");
  EXPECT_EQ(r.flags.size(), 5u);
  EXPECT_EQ(check_trend({}).not_checked, "0 frequencies fitted; the trend check needs at least 5");
  points = model_sweep(6);
  points[3].freq_hz = points[2].freq_hz;
  EXPECT_EQ(check_trend(points).not_checked,
            "two fits at one frequency; the trend check needs distinct frequencies");
  // Failed fits are left out and never flagged; order does not matter.
  points = model_sweep(9);
  points[4].usable = false;
  points[4].value = {9.0, 900.0, 0.9, 0.9};
  points[6].value[kTrendGoptMag] += 0.2;
  std::swap(points[0], points[8]);
  r = check_trend(points);
  ASSERT_TRUE(r.checked);
  EXPECT_FALSE(r.flags[4].off);
  EXPECT_FALSE(r.flags[4].checked);
  EXPECT_TRUE(r.flags[6].off);
  EXPECT_EQ(r.off_count, 1);
  // Five frequencies, one bad: flagged although only four remain after it.
  points = model_sweep(5);
  points[2].value[kTrendNfmin] += 0.5;
  r = check_trend(points);
  EXPECT_EQ(r.off_count, 1);
  EXPECT_TRUE(r.flags[2].off);
}

// The sweep file read as the report reads it: the layout pre-pass, the
// numbers of the remaining text, grouping; then the least-squares fit of
// every frequency.
std::vector<TrendPoint> fit_sweep_file(const std::string& file) {
  MeasurementLayout layout;
  std::string numbers;
  const InputError scanned = scan_measurement_layout("sweep.txt", file, layout, numbers);
  EXPECT_EQ(scanned.status, ExitStatus::done) << scanned.message;
  EXPECT_TRUE(layout.has_option_line);
  std::vector<SweepRecord> records;
  std::istringstream lines(numbers);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    std::istringstream values(line);
    SweepRecord r;
    if (values >> r.freq >> r.gamma_1 >> r.gamma_2 >> r.nf_db) {
      r.line = n;
      records.push_back(r);
    }
  }
  std::vector<FrequencyGroup> groups;
  const InputError grouped = group_by_frequency("sweep.txt", layout, records, groups);
  EXPECT_EQ(grouped.status, ExitStatus::done) << grouped.message;
  std::vector<TrendPoint> points;
  for (const FrequencyGroup& g : groups) {
    std::vector<SourcePoint> sources;
    for (const int k : g.records) {
      const SweepRecord& r = records[static_cast<std::size_t>(k)];
      const std::complex<double> gs = std::polar(r.gamma_1, r.gamma_2 * kPi / 180.0);
      const std::complex<double> y = (1.0 - gs) / (1.0 + gs);
      sources.push_back(SourcePoint{y.real(), y.imag(), r.nf_db});
    }
    const LeastSquaresFit fit = fit_least_squares(sources);
    TrendPoint p;
    p.freq_hz = g.freq_hz;
    p.usable = fit.outcome == FitOutcome::converged;
    const NoiseParameters& a = fit.parameters;
    const std::complex<double> yopt(a.g_opt, a.b_opt);
    const std::complex<double> gopt = (1.0 - yopt) / (1.0 + yopt);
    p.value = {10.0 * std::log10(a.fmin), 50.0 * a.rn, std::abs(gopt),
               std::arg(gopt) * 180.0 / kPi};
    points.push_back(p);
  }
  return points;
}

TEST(TrendCheck, SyntheticSweepFlagsExactlyTheFrequencyWithABadMeasurement) {
  const std::vector<double> freqs = nf::testing::sweep_frequencies(0.4, 0.05, 33);
  int false_flags = 0;
  int clean_sweeps = 0;
  int detected[2] = {};
  int planted_sweeps = 0;
  int wrong_flags = 0;
  double worst_clean_error[kTrendParameters] = {};
  const double kBadDb[2] = {1.0, 1.5};
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    nf::testing::Noise noise(seed);
    // 7 tuner points a frequency, noise +-0.03 dB, the frequencies
    // interleaved in the file for every other seed.
    const std::vector<nf::testing::SweepMeasurement> m =
        nf::testing::sweep_measurements(freqs, 7, noise, 0.03, seed % 2 == 0);
    const std::vector<TrendPoint> clean = fit_sweep_file(nf::testing::sweep_file(m));
    ASSERT_EQ(clean.size(), freqs.size());
    // The fits recover the model (the tolerances of this noise level).
    for (const TrendPoint& p : clean) {
      ASSERT_TRUE(p.usable);
      const TrendPoint truth = model_point(p.freq_hz / 1e9);
      for (std::size_t q = 0; q < kTrendParameters; ++q) {
        // Rn relative, the angle as the distance across the chart.
        const double scale = q == kTrendRn          ? 1.0 / truth.value[q]
                             : q == kTrendGoptAngle ? truth.value[kTrendGoptMag] * kPi / 180.0
                                                    : 1.0;
        const double error = std::fabs(p.value[q] - truth.value[q]) * scale;
        worst_clean_error[q] = std::max(worst_clean_error[q], error);
      }
    }
    const TrendResult r = check_trend(clean);
    ASSERT_TRUE(r.checked);
    false_flags += r.off_count;
    ++clean_sweeps;

    // A bad measurement: one noise figure read 1 or 1.5 dB high (a receiver
    // overload, a wrong tuner state), at a frequency and point chosen by the
    // seed, the ends included.
    const std::size_t bad_freq = static_cast<std::size_t>((seed * 7) % freqs.size());
    const int bad_point = static_cast<int>(seed % 7);
    ++planted_sweeps;
    for (int b = 0; b < 2; ++b) {
      std::vector<nf::testing::SweepMeasurement> bad = m;
      for (nf::testing::SweepMeasurement& x : bad) {
        if (x.freq_ghz == freqs[bad_freq] && x.mag == nf::testing::kTunerPoints[bad_point].mag &&
            x.deg == nf::testing::kTunerPoints[bad_point].deg) {
          x.nf_db += kBadDb[b];
        }
      }
      const TrendResult p = check_trend(fit_sweep_file(nf::testing::sweep_file(bad)));
      detected[b] += p.flags[bad_freq].off;
      wrong_flags += p.off_count - (p.flags[bad_freq].off ? 1 : 0);
    }
  }
  std::printf(
      "  clean: %d flags in %d sweeps of 33 frequencies; one noise figure 1.0 dB high: %d of %d "
      "found, 1.5 dB high: %d of %d; %d other frequencies flagged\n"
      "  worst fit errors: NFmin %.3f dB, Rn %.1f %%, |Gopt| %.3f, across the chart %.3f\n",
      false_flags, clean_sweeps, detected[0], planted_sweeps, detected[1], planted_sweeps,
      wrong_flags, worst_clean_error[0], 100.0 * worst_clean_error[1], worst_clean_error[2],
      worst_clean_error[3]);
  EXPECT_EQ(false_flags, 0);
  EXPECT_EQ(wrong_flags, 0);
  EXPECT_EQ(detected[1], planted_sweeps);
  // 1 dB on one of seven points is not always seen: some points of the
  // pattern move the fitted parameters less than the floors.
  EXPECT_GE(detected[0], planted_sweeps * 3 / 4);
  EXPECT_LT(worst_clean_error[0], 0.05);
  EXPECT_LT(worst_clean_error[1], 0.03);
  EXPECT_LT(worst_clean_error[2], 0.02);
  EXPECT_LT(worst_clean_error[3], 0.02);
}

}  // namespace
}  // namespace nf::report
