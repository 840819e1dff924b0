// What follows a fit: the physical fit, the uncertainties, the diagnosis,
// the outlier test and the Monte Carlo spread (fit_assessment.h).
#include "report/computing/fit_assessment.h"

#include <cmath>
#include <complex>
#include <functional>

#include "noise/polar.h"
#include "report/computing/monte_carlo.h"
#include "report/computing/noise_forms.h"
#include "report/computing/physical_fit.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/parallel_blocks.h"
#include "report/vocabulary/units.h"
#include "services/failure.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

NoiseParameters parameters_of(const Report& report) {
  return report.parameters();
}

// Takes the physical fit's parameters into the report, with its residuals
// and check; false when they cannot be shown in the program's numbers.
bool adopt_parameters(std::span<const SourcePoint> points, const NoiseParameters& p,
                      Report& report) {
  const CDouble yopt(p.g_opt, p.b_opt);
  const CDouble gopt = reflection_from_admittance(yopt);
  Real nfopt, r, re, im;
  if (!(p.fmin > 0.0) || !nearest_real(db_from_factor(p.fmin), nfopt) || !nearest_real(p.rn, r) ||
      !nearest_real(gopt.real(), re) || !nearest_real(gopt.imag(), im)) {
    return false;
  }
  Polar optimum;
  try {
    optimum = shown_polar(Complex{re, im});
  } catch (const RunFailure&) {
    return false;
  }
  report.NFopt = nfopt;
  report.r = r;
  report.GAopt = Complex{re, im};
  report.optimum = optimum;
  report.fmin = p.fmin;
  report.rn = p.rn;
  report.gamma_opt = gopt;
  set_residuals(points, p, report);
  report.check = check_physical(report.fmin, report.rn, report.gamma_opt);
  return true;
}

void physical_fit_step(std::span<const SourcePoint> points, Report& report) {
  UncertaintyReport& u = report.uncertainty;
  // compute_report fitted within the region already (the free fit failed).
  if (u.physical_asked) return;
  u.physical_asked = true;
  if (report.check.violations() == 0) {
    u.physical_note = "the fit lies inside the physical region; nothing to constrain";
    return;
  }
  const PhysicalFit fit = fit_physical(points, {});
  if (fit.outcome != FitOutcome::converged) {
    u.physical_note = "no fit on the physical boundary converged; the free fit is shown";
    return;
  }
  if (!fit.constrained) {
    // The four-point fit in single precision lay outside, the free
    // least-squares fit of the same points inside: that one is shown.
    u.physical_constrained = adopt_parameters(points, fit.parameters, report);
    u.physical_note = u.physical_constrained
                          ? "the free least-squares fit of these points lies inside the physical "
                            "region; it is shown"
                          : "the physical fit cannot be shown in the program's numbers";
    return;
  }
  u.physical_constrained = adopt_parameters(points, fit.parameters, report);
  u.physical_note = u.physical_constrained
                        ? fit.note +
                              " (residuals and check of that fit; leave-one-out of the free "
                              "fit)"
                        : "the physical fit cannot be shown in the program's numbers";
}

}  // namespace

void add_uncertainty_report(std::span<const SourcePoint> points, const FitSettings& settings,
                            Report& report, const FitsWithoutEach* without_each,
                            const PatternDiagnosis* geometry, const std::function<void()>& beside,
                            const LeftOutCovarianceSums* sums) {
  UncertaintyReport& u = report.uncertainty;
  u.sigma = settings.sigma;
  if (settings.physical) physical_fit_step(points, report);
  const NoiseParameters p = parameters_of(report);
  // The uncertainties (and the diagnosis, which takes their
  // factorisation), the goodness of fit and the caller's work, each on its
  // own: side by side for a large set (the outlier test after them, its
  // passes side by side within).
  const std::function<void()> parts[] = {
      [&] {
        u.uncertainties = propagate_uncertainty(points, p, settings.sigma);
        u.pattern = geometry != nullptr
                        ? diagnose_pattern(*geometry, points, p, settings.sigma, &u.uncertainties)
                        : diagnose_pattern(points, p, settings.sigma);
      },
      [&] { u.goodness = goodness_of_fit(points, p, settings.sigma); },
      [&] {
        if (beside) beside();
      }};
  if (points.size() > kPointsPerBlock) {
    run_side_by_side(parts);
  } else {
    for (const std::function<void()>& part : parts) part();
  }
  judge_significance(report.check, p, u.uncertainties);
  if (static_cast<int>(points.size()) >= kMinKeptMeasurements) {
    u.outliers_tested = true;
    u.outliers = scan_outliers(points, {}, settings.sigma, {}, without_each, sums);
  }
  if (settings.monte_carlo_sets > 0) {
    u.has_monte_carlo = true;
    u.seed = settings.seed;
    u.monte_carlo =
        monte_carlo_spread(points, p, settings.sigma, settings.monte_carlo_sets, settings.seed,
                           settings.physical ? MonteCarloRefit::physical : MonteCarloRefit::free);
  }
}

}  // namespace nf::report
