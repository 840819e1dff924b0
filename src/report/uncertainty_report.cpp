// The uncertainty part of a fit's report (uncertainty_report.h).
#include "report/uncertainty_report.h"

#include <cmath>
#include <complex>

#include "noise/polar.h"
#include "report/noise_forms.h"
#include "report/numbers.h"
#include "report/physical_fit.h"
#include "report/report.h"
#include "services/failure.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

// Rebuilds the fit's parameters from the report's double-precision members, so it must run after
// anything that changes them. The same transform serves in both directions: a gopt of 0.5 gives
// yopt = 0.5 / 1.5 = 1/3, and adopt_parameters turns 1/3 back into 0.5.
AdmittanceParameters parameters_of(const Report& report) {
  const CDouble yopt = (1.0 - report.gopt) / (1.0 + report.gopt);
  return AdmittanceParameters{report.fmin, report.r_value, yopt.real(), yopt.imag()};
}

// Takes the physical fit's parameters into the report, with its residuals
// and check; false when they cannot be shown in the program's numbers.
bool adopt_parameters(std::span<const SourcePoint> points, const AdmittanceParameters& p,
                      Report& report) {
  const CDouble yopt(p.gopt, p.bopt);
  const CDouble gopt = (1.0 - yopt) / (1.0 + yopt);
  // Everything is converted into locals first, so a return of false leaves the report as it was,
  // still showing the free fit.
  Real nfopt, r, re, im;
  // Written as a negation so that NaN is refused along with zero and negative values, before the
  // logarithm is taken. An fmin of 2 becomes about 3.01 dB.
  if (!(p.fmin > 0.0) || !nearest_real(10.0 * std::log10(p.fmin), nfopt) || !nearest_real(p.r, r) ||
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
  // The doubles are stored beside the rounded numbers above because parameters_of and the check
  // below read them; the check must therefore follow these assignments.
  report.fmin = p.fmin;
  report.r_value = p.r;
  report.gopt = gopt;
  set_residuals(points, p, report);
  report.check = check_physical(report.fmin, report.r_value, report.gopt);
  return true;
}

// Replaces the free fit by the physical one where the free fit breaks a physical limit. Each way
// out after the first leaves a note saying which fit is shown and why.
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

InputError refuse_singular_pattern(std::span<const SourcePoint> points, const char* fit_name) {
  return refuse_singular_pattern(diagnose_pattern(points), fit_name);
}

InputError refuse_singular_pattern(const PatternDiagnosis& d, const char* fit_name) {
  // A default InputError has status 0, which callers read as no refusal.
  if (d.determines_parameters()) return InputError{};
  InputError error;
  error.status = 3;
  error.message = std::string(fit_name) +
                  " failed: the source points do not determine the four noise parameters; " +
                  (d.span <= kOnCurveTolerance
                       ? std::string("all points are one source reflection coefficient: add "
                                     "points elsewhere on the chart")
                       : d.message);
  return error;
}

InputError name_failed_pattern(std::span<const SourcePoint> points, const InputError& failure) {
  // Compares each pair once, six pairs for four points. One coinciding pair is enough to keep the
  // fit's own failure, since the pattern is then not the thing to name.
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      if (std::abs(source_gamma(points[i]) - source_gamma(points[j])) <= kOnCurveTolerance) {
        return failure;
      }
    }
  }
  const InputError named = refuse_singular_pattern(points, "the four-point fit");
  return named.status != 0 ? named : failure;
}

InputError compute_report_without_outliers(const MeasurementSet& set, const Requests& requests,
                                           Report& report) {
  Requests inner = requests;
  // The rejection is done here, so compute_report must not be asked for it again.
  inner.fit.reject_outliers = false;
  std::vector<bool> use(set.items.size(), true);
  OutlierRejection rejection;
  // Strictly more: with exactly kMinKeptMeasurements, dropping one would leave too few. In that
  // case, for a singular pattern or after a RunFailure, use stays all true and the whole set goes
  // to compute_report.
  if (static_cast<int>(set.items.size()) > kMinKeptMeasurements) {
    try {
      const std::vector<SourcePoint> points = source_points(set);
      if (diagnose_pattern(points).determines_parameters()) {
        rejection = reject_outliers(points, requests.fit.sigma, {});
        if (!rejection.dropped.empty()) use = rejection.use;
      }
    } catch (const RunFailure&) {
      // compute_report reports it.
    }
  }
  // The kept measurements with everything the set carries: its frequency,
  // when the bench corrected it the double-precision points the least
  // squares fit takes, and reflection coefficients given as such.
  MeasurementSet kept;
  kept.freq_hz = set.freq_hz;
  // The optional lists run parallel to items. They are copied only when their lengths match, and
  // filtered by the same index, so that entry i still belongs to measurement i.
  const bool has_exact = set.exact.size() == set.items.size();
  const bool has_reflection = set.reflection.size() == set.items.size();
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    if (!use[i]) continue;
    kept.items.push_back(set.items[i]);
    if (has_exact) kept.exact.push_back(set.exact[i]);
    if (has_reflection) kept.reflection.push_back(set.reflection[i]);
  }
  const InputError error = compute_report(kept, inner, report);
  if (error.status != 0) return error;
  UncertaintyReport& u = report.uncertainty;
  u.rejection_done = true;
  // Moved only when something was dropped; otherwise kept stays empty and shown_measurements
  // returns the caller's set.
  if (kept.items.size() < set.items.size()) u.kept = std::move(kept);
  // The test of each dropped point as it was when it was dropped.
  for (const DroppedPoint& d : rejection.dropped) {
    const Measurement& m = set.items[static_cast<std::size_t>(d.index)];
    // The index counts from 0 within the full set, the reported number from 1: index 2 is listed
    // as measurement 3.
    u.dropped.push_back(
        {d.index + 1, m.line, m.mag, m.ang, m.Nfdb, d.error_db, d.spread_db, d.ratio});
  }
  return error;
}

// Returns a reference into one of its arguments, so both must outlive its use.
const MeasurementSet& shown_measurements(const MeasurementSet& set, const Report& report) {
  return report.uncertainty.dropped.empty() ? set : report.uncertainty.kept;
}

void add_uncertainty_report(std::span<const SourcePoint> points, const FitSettings& settings,
                            Report& report, const FitsWithoutEach* without_each,
                            const PatternDiagnosis* geometry) {
  UncertaintyReport& u = report.uncertainty;
  u.sigma = settings.sigma;
  // Must come first: it may replace the parameters, and p, read on the next line, feeds all the
  // later steps.
  if (settings.physical) physical_fit_step(points, report);
  const AdmittanceParameters p = parameters_of(report);
  u.uncertainties = propagate_uncertainty(points, p, settings.sigma);
  u.goodness = goodness_of_fit(points, p, settings.sigma);
  judge_significance(report.check, p, u.uncertainties);
  u.pattern = geometry != nullptr ? diagnose_pattern(*geometry, points, p, settings.sigma)
                                  : diagnose_pattern(points, p, settings.sigma);
  // At exactly kMinKeptMeasurements the points are still tested here, though
  // compute_report_without_outliers drops none of them.
  if (static_cast<int>(points.size()) >= kMinKeptMeasurements) {
    u.outliers_tested = true;
    u.outliers = scan_outliers(points, {}, settings.sigma, {}, without_each);
  }
  if (settings.monte_carlo_sets > 0) {
    u.has_monte_carlo = true;
    u.seed = settings.seed;
    // The refits are of the kind that was asked for, so the spread describes the same procedure as
    // the fit; the stored seed lets the run be repeated.
    u.monte_carlo =
        monte_carlo_spread(points, p, settings.sigma, settings.monte_carlo_sets, settings.seed,
                           settings.physical ? MonteCarloRefit::physical : MonteCarloRefit::free);
  }
}

}  // namespace nf::report
