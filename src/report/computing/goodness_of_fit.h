// Whether the residuals of a fit are as large as the declared measurement
// uncertainties make them: the chi-square test.
//
// The statistic is chi^2 = sum over the points of e_i^2 / v_i, e_i the
// residual (dB) and v_i the point's effective variance (effective_variance
// in noise_forms.h: the declared noise-figure variance plus the declared
// source uncertainty carried into the noise figure), at the minimum of that
// weighted sum. With N points and the four fitted parameters it has N - 4
// degrees of freedom; the p-value is the probability that a chi-square
// variable of those degrees of freedom exceeds it. When every point has the
// same variance (no source uncertainty declared) the fit's own residuals
// are at that minimum. With a source uncertainty the variances differ, and
// the unweighted fit's residuals are first carried to the weighted minimum
// by one linear least-squares step (J/sqrt(v) d = e/sqrt(v)): without it
// the sum would be too large, the low-variance points carrying the scatter
// of the high-variance ones. To first order in the errors the statistic
// then follows the chi-square distribution in both cases.
#pragma once

#include <span>

#include "report/computing/least_squares.h"
#include "report/computing/uncertainty.h"

namespace nf::report {

// Below this p-value the residuals are taken to contradict the declared
// uncertainties (a warning; status 4 under --strict).
inline constexpr double kGoodnessOfFitWarnP = 0.001;

struct GoodnessOfFit {
  bool tested = false;  // more than four points, the model defined at every point
  int degrees_of_freedom = 0;
  double chi_square = 0.0;
  double p_value = 0.0;  // P(X > chi_square), X chi-square with degrees_of_freedom
  bool warned() const { return tested && p_value < kGoodnessOfFitWarnP; }
};

// The regularized upper incomplete gamma function Q(a, x) = Gamma(a, x) /
// Gamma(a) for a > 0 and x >= 0: the series of P = 1 - Q below x = a + 1,
// the continued fraction of Q above. Not a number for arguments outside
// that range.
double upper_incomplete_gamma_q(double a, double x);

// P(X > x) for X chi-square with dof degrees of freedom (dof >= 1):
// Q(dof / 2, x / 2).
double chi_square_survival(double x, int dof);

// The test of the residuals of the points (their nf_db the measured
// values) at the parameters p, with the declared uncertainties sigma; not
// tested for four points or fewer.
GoodnessOfFit goodness_of_fit(std::span<const SourcePoint> points, const NoiseParameters& p,
                              const MeasurementUncertainty& sigma);

}  // namespace nf::report
