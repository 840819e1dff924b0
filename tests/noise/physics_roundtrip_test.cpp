// Devices made up in double precision, measured through the noise model at
// four sources, then fitted back by the program's single-precision fit; and
// constant-noise circles checked point by point against the noise figure
// the program predicts on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "support/noise_model.h"

namespace {

using nf::Complex;
using nf::Real;

struct Device {
  double nfmin_db;
  double r;
  double opt_magnitude;
  double opt_angle_deg;
};

// A fixed table over the ranges of real devices: NFmin 0.3 to 3 dB, r 0.05 to
// 1.5, |GAopt| 0.05 to 0.8 at angles all around the circle.
constexpr int kDevices = 64;
Device device(int n) {
  std::mt19937 rng(7919u + static_cast<unsigned>(n));
  std::uniform_real_distribution<double> nfmin(0.3, 3.0);
  std::uniform_real_distribution<double> log_r(std::log(0.05), std::log(1.5));
  std::uniform_real_distribution<double> magnitude(0.05, 0.8);
  Device d;
  d.nfmin_db = nfmin(rng);
  d.r = std::exp(log_r(rng));
  d.opt_magnitude = magnitude(rng);
  d.opt_angle_deg = -180.0 + 360.0 * (n + 0.37) / kDevices;
  return d;
}

Complex gamma_of(double magnitude, double angle_deg) {
  return nf::polar_to_complex(nf::testing::real_from_decimal(magnitude),
                              nf::testing::real_from_decimal(angle_deg), nf::kRAD);
}

nf::testing::CDouble optimum_of(const Device& d) {
  const double pi = 3.14159265358979323846;
  return std::polar(d.opt_magnitude, d.opt_angle_deg * pi / 180.0);
}

// Four well-spread sources: the centre and three points at 0.5, 120 degrees
// apart, turned a little per device so the set is not always the same.
void sources(int n, Complex Gs[4]) {
  const double turn = 17.0 * n;
  Gs[0] = gamma_of(0.0, 0.0);
  Gs[1] = gamma_of(0.5, turn);
  Gs[2] = gamma_of(0.5, turn + 120.0);
  Gs[3] = gamma_of(0.5, turn - 120.0);
}

TEST(PhysicsRoundTrip, FitRecoversTheDeviceParameters) {
  double worst_nf = 0.0;
  double worst_r = 0.0;
  double worst_opt = 0.0;
  for (int n = 0; n < kDevices; ++n) {
    const Device d = device(n);
    Complex Gs[4];
    sources(n, Gs);
    Real Nfdb[4];
    for (int i = 0; i < 4; ++i) {
      Nfdb[i] = nf::testing::real_from_decimal(nf::testing::model_noise_figure_db(
          d.nfmin_db, d.r, optimum_of(d), nf::testing::to_cdouble(Gs[i])));
    }
    Real NFopt;
    Real r;
    Complex GAopt;
    std::int32_t ix = -99;
    {
      nf::CollectedSolverMessages messages;
      const nf::FitResult fit = nf::fit_noise_parameters(Nfdb, Gs, 10, messages);
      ix = static_cast<std::int32_t>(fit.outcome);
      if (fit.outcome == nf::FitOutcome::converged) {
        NFopt = fit.NFopt;
        r = fit.r;
        GAopt = fit.GAopt;
      }
    }
    ASSERT_EQ(ix, 0) << "device " << n;

    const double nf_error = std::fabs(nf::testing::to_double(NFopt) - d.nfmin_db);
    const double r_error = std::fabs(nf::testing::to_double(r) - d.r) / d.r;
    const double opt_error = std::abs(nf::testing::to_cdouble(GAopt) - optimum_of(d));
    // Single precision: every noise factor carries a relative error of a few
    // 1e-8 and the four-point system amplifies it by its condition.
    EXPECT_LT(nf_error, 2e-5) << "device " << n;
    EXPECT_LT(r_error, 1e-4) << "device " << n;
    EXPECT_LT(opt_error, 5e-5) << "device " << n;
    worst_nf = std::fmax(worst_nf, nf_error);
    worst_r = std::fmax(worst_r, r_error);
    worst_opt = std::fmax(worst_opt, opt_error);
  }
  std::printf("worst errors: NFopt %.3g dB, r %.3g relative, GAopt %.3g\n", worst_nf, worst_r,
              worst_opt);
}

TEST(PhysicsRoundTrip, PointsOnACircleHaveTheRequestedNoiseFigure) {
  double worst = 0.0;
  for (int n = 0; n < kDevices; ++n) {
    const Device d = device(n);
    const Real NFopt = nf::testing::real_from_decimal(d.nfmin_db);
    const Real r = nf::testing::real_from_decimal(d.r);
    const Complex GAopt = gamma_of(d.opt_magnitude, d.opt_angle_deg);
    for (const double above : {0.05, 0.3, 1.0, 3.0}) {
      const Real NFcir = nf::testing::real_from_decimal(d.nfmin_db + above);
      Complex Gcir;
      Real radius;
      nf::noise_circle(NFopt, r, GAopt, NFcir, Gcir, radius);
      for (int k = 0; k < 12; ++k) {
        const Complex step =
            nf::polar_to_complex(radius, nf::real_from_integer(30 * k + 7), nf::kRAD);
        const Complex Gamma{nf::real_add(Gcir.re, step.re), nf::real_add(Gcir.im, step.im)};
        const Real predicted = nf::noise_figure_at(Gamma, NFopt, GAopt, r);
        const double error =
            std::fabs(nf::testing::to_double(predicted) - nf::testing::to_double(NFcir));
        EXPECT_LT(error, 1e-4) << "device " << n << " NFcir " << nf::testing::to_double(NFcir)
                               << " point " << k;
        worst = std::fmax(worst, error);
      }
    }
  }
  std::printf("worst noise figure error on a circle: %.3g dB\n", worst);
}

}  // namespace
