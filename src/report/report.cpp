// The computations of noisefit-report.
#include "report/report.h"

#include <cmath>

#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "report/matrix4.h"
#include "report/noise_forms.h"
#include "report/numbers.h"
#include "report/pattern.h"
#include "report/physical_fit.h"
#include "services/failure.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

constexpr std::int32_t kFitIterations = 10;  // the dialogue's iteration limit

// Records the reason in the report and returns a status 3 error with the message, so that a fit
// function can refuse in a single return statement.
InputError fit_refused(Report& report, FitRefusal why, const std::string& what) {
  report.refusal = why;
  InputError error;
  error.status = 3;
  error.message = what;
  return error;
}

// Takes exactly message_length characters, so the message needs no terminating null, then drops
// trailing blanks and adds the failure's code number.
std::string failure_text(const RunFailure& failure) {
  std::string text(failure.message, static_cast<std::size_t>(failure.message_length));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + " (code " + std::to_string(code_number(failure.code)) + ")";
}

CDouble to_cdouble(Complex z) {
  return CDouble(to_double(z.re), to_double(z.im));
}

// The admittance form of parameters given in the reflection form.
AdmittanceParameters admittance_form(double fmin, double r, CDouble gopt) {
  // The admittance is normalised, so a reflection of 0 gives 1. take_least_squares uses the same
  // form in the other direction: -0.5 gives 1.5 / 0.5 = 3, and 3 gives -2 / 4 = -0.5. A reflection
  // of -1 would make the divisor zero.
  const CDouble yopt = (1.0 - gopt) / (1.0 + gopt);
  AdmittanceParameters p;
  p.fmin = fmin;
  p.r = r;
  p.gopt = yopt.real();
  p.bopt = yopt.imag();
  return p;
}

// Fits exactly four measurements with the program's own solver. The rows' Gs must be filled in
// beforehand, as compute_report does, and the set must hold at least four items. The report's
// parameters are written only on success.
InputError four_point_fit(const MeasurementSet& set, Report& report) {
  Real Nfdb[4];
  Complex Gs[4];
  for (std::size_t i = 0; i < 4; ++i) {
    Nfdb[i] = set.items[i].Nfdb;
    Gs[i] = report.rows[i].Gs;
  }
  // The solver's messages are kept here: a failed fit is reported on its own.
  CollectedSolverMessages messages;
  const FitResult fit = fit_noise_parameters(Nfdb, Gs, kFitIterations, messages);
  const int ix = static_cast<int>(fit.outcome);
  switch (ix) {
    case 0:
      break;
    case 1:
      return fit_refused(
          report, FitRefusal::singular,
          "the four-point fit failed (ix=1): a main diagonal element of its linear system is "
          "zero; the four source points do not determine the noise parameters");
    case -3:
      return fit_refused(
          report, FitRefusal::no_real_optimum,
          "the four-point fit failed (ix=-3): the measurements give no real optimum source "
          "admittance (gopt^2 < 0)");
    default:
      return fit_refused(report, FitRefusal::no_convergence,
                         "the four-point fit failed (ix=" + std::to_string(ix) +
                             "): no convergence within " + std::to_string(kFitIterations) +
                             " iterations");
  }
  report.NFopt = fit.NFopt;
  report.r = fit.r;
  report.GAopt = fit.GAopt;
  // The double-precision fields are derived from the solver's Real results, so both sets describe
  // the same fit: an NFopt of 3.0103 dB gives an fmin of about 2. The residuals and the physical
  // check read the doubles.
  report.fmin = std::pow(10.0, to_double(report.NFopt) / 10.0);
  report.r_value = to_double(report.r);
  report.gopt = to_cdouble(report.GAopt);
  return InputError{};
}

// The report's parameters from a least-squares solution; refused when they
// lie outside the range of the program's numbers.
InputError take_least_squares(const AdmittanceParameters& p, Report& report) {
  // The doubles are stored before the range test, so after a refusal the report already holds
  // them; callers must go by the returned status.
  report.fmin = p.fmin;
  report.r_value = p.r;
  const CDouble yopt(p.gopt, p.bopt);
  report.gopt = (1.0 - yopt) / (1.0 + yopt);
  // A noise factor of zero or less has no value in decibels, so NaN stands in for it and goes
  // through the same range test as the other parameters.
  const double nfopt_db = p.fmin > 0.0 ? 10.0 * std::log10(p.fmin) : std::nan("");
  if (!nearest_real(nfopt_db, report.NFopt) || !nearest_real(p.r, report.r) ||
      !nearest_real(report.gopt.real(), report.GAopt.re) ||
      !nearest_real(report.gopt.imag(), report.GAopt.im)) {
    return fit_refused(
        report, FitRefusal::out_of_range,
        "the least-squares fit failed: its parameters lie outside the range of the program's "
        "numbers (Fmin " +
            shortest(p.fmin) + ", r " + shortest(p.r) + ")");
  }
  return InputError{};
}

// Runs the free fit and turns each outcome other than convergence into its own refusal reason.
InputError least_squares_fit(std::span<const SourcePoint> points, Report& report,
                             AdmittanceParameters& parameters) {
  const LeastSquaresFit fit = fit_least_squares(points);
  switch (fit.outcome) {
    case FitOutcome::converged:
      break;
    case FitOutcome::singular:
      return fit_refused(
          report, FitRefusal::singular,
          "the least-squares fit failed: its system is singular; the source points do not "
          "determine the four noise parameters");
    case FitOutcome::no_real_optimum:
      return fit_refused(
          report, FitRefusal::no_real_optimum,
          "the least-squares fit failed: the measurements give no real optimum source "
          "admittance (gopt^2 < 0)");
    case FitOutcome::no_convergence:
      return fit_refused(report, FitRefusal::no_convergence,
                         "the least-squares fit failed: Gauss-Newton did not converge");
  }
  // The parameters are handed out in double precision before the range test; compute_report needs
  // them later for the fits without each point.
  parameters = fit.parameters;
  report.iterations = fit.iterations;
  return take_least_squares(fit.parameters, report);
}

// --physical where the free least-squares fit failed (it did not converge,
// or its parameters lie outside the program's numbers) or, for four points,
// the four-point fit did: the fit within the physical region takes its
// place when the points determine one; otherwise the failure stands.
// geometry: the points' diagnose_pattern.
InputError physical_in_place_of(std::span<const SourcePoint> points,
                                const PatternDiagnosis& geometry, const InputError& failure,
                                Report& report, AdmittanceParameters& parameters) {
  // Every way out but the last returns the original failure, so the user reads why the requested
  // fit failed and not why its replacement did.
  if (!geometry.determines_parameters()) return failure;
  const PhysicalFit fit = fit_physical(points, {});
  if (fit.outcome != FitOutcome::converged) return failure;
  // This also replaces four_point, so after a successful replacement four measurements are
  // reported as a least-squares fit with its own iteration count.
  report.method = Method::least_squares;
  report.iterations = fit.iterations;
  const InputError taken = take_least_squares(fit.parameters, report);
  if (taken.status != 0) return failure;
  parameters = fit.parameters;
  UncertaintyReport& u = report.uncertainty;
  u.physical_asked = true;
  u.physical_constrained = true;
  u.physical_note = fit.note + " (residuals and check of that fit; leave-one-out of the free fit)";
  return InputError{};
}

// Element i of points, predictions and report.rows is the same measurement, so the rows must
// already have the size of points. A failed refit is counted and takes no part in the search for
// the largest error.
void add_leave_one_out(std::span<const SourcePoint> points, const FitsWithoutEach& without_each,
                       Report& report) {
  LeaveOneOutSummary& summary = report.leave_one_out;
  summary.done = true;
  summary.refits = without_each.refits;
  const std::vector<LeftOutPrediction> predictions = leave_one_out(points, without_each);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const LeftOutPrediction& p = predictions[i];
    report.rows[i].left_out = p;
    if (!p.ok) {
      ++summary.failed;
      continue;
    }
    // The negative start value makes the first good prediction count even if its error is 0. On a
    // tie the earlier point stays: errors 0.1, -0.3 and 0.3 give index 1 and a maximum of 0.3.
    if (summary.worst < 0 || std::fabs(p.error_db) > summary.max_db) {
      summary.max_db = std::fabs(p.error_db);
      summary.worst = static_cast<int>(i);
    }
  }
}

// Appends one result per request, in the order of the requests. RunFailure is caught inside each
// loop, so a request that cannot be computed is marked with its reason and the following ones are
// still answered.
void answer_requests(const Requests& requests, Report& report) {
  const Real RAD = kRAD;
  for (const CircleRequest& request : requests.circles) {
    CircleResult& c = report.circles.emplace_back();
    c.NFcir = request.NFcir;
    c.text = request.text;
    // A circle exactly at NFopt is not below the minimum and still goes to noise_circle. One below
    // it is only marked: no source gives a noise figure under the optimum.
    if (!(report.NFopt <= c.NFcir)) {
      c.below_minimum = true;
      continue;
    }
    try {
      noise_circle(report.NFopt, report.r, report.GAopt, c.NFcir, c.Gcir, c.radius);
      c.centre = shown_polar(c.Gcir);
    } catch (const RunFailure& failure) {
      c.failed = true;
      c.failure = failure_text(failure);
    }
  }
  for (const GammaRequest& request : requests.gammas) {
    Prediction& p = report.predictions.emplace_back();
    p.text = request.text;
    p.mag = request.mag;
    p.ang = request.ang;
    try {
      // The conversion stands inside the try as well, so a failure there is recorded for this
      // request like one of the noise figure itself.
      const Complex Gamma = polar_to_complex(p.mag, p.ang, RAD);
      p.Nf = noise_figure_at(Gamma, report.NFopt, report.GAopt, report.r);
    } catch (const RunFailure& failure) {
      p.failed = true;
      p.failure = failure_text(failure);
    }
  }
}

}  // namespace

// Tests the four physical conditions and stores for each a margin that is negative when the
// condition is clearly broken. The states set here are only ok or violated; judge_significance can
// later soften a violation using the uncertainties.
PhysicalCheck check_physical(double fmin, double r, CDouble gopt) {
  PhysicalCheck check;
  check.fmin = fmin;
  check.r = r;
  check.gamma_magnitude = std::abs(gopt);
  const double one_plus = std::norm(1.0 + gopt);
  // std::norm is the squared magnitude, so this equals r times the real part of the optimum
  // admittance. With r = 0.2 and a reflection of 0.5 it is 0.2 * 0.75 / 2.25 = 0.0667; four times
  // that is 0.267, so the bound holds up to an fmin of 1.267.
  check.invariant = r * (1.0 - std::norm(gopt)) / one_plus;
  check.ratio = fmin > 1.0 ? 4.0 * check.invariant / (fmin - 1.0) : std::nan("");
  // An fmin of exactly 1 passes, while r = 0 and a magnitude of exactly 1 do not.
  check.fmin_ok = fmin >= 1.0;
  check.r_ok = r > 0.0;
  check.gamma_ok = check.gamma_magnitude < 1.0;
  // Compared as a difference and not through the ratio, so the test also works where fmin is 1 or
  // less and the ratio is undefined.
  check.bound_ok = fmin - 1.0 <= 4.0 * check.invariant;
  // The order fmin, r, magnitude, bound is shared with the flags below and with the rows in
  // judge_significance, which picks the magnitude out by index 2.
  const double margins[4] = {fmin - 1.0, r, 1.0 - check.gamma_magnitude,
                             4.0 * check.invariant - (fmin - 1.0)};
  const bool oks[4] = {check.fmin_ok, check.r_ok, check.gamma_ok, check.bound_ok};
  for (int c = 0; c < 4; ++c) {
    check.margins[c].margin = margins[c];
    check.margins[c].state = oks[c] ? ConditionState::ok : ConditionState::violated;
  }
  return check;
}

// Gives each margin a standard deviation and judges its condition again. The check, p and u must
// belong to the same fit, since the derivatives are taken at p and the margins come from the
// check.
void judge_significance(PhysicalCheck& check, const AdmittanceParameters& p,
                        const Uncertainties& u) {
  // The margins' derivatives with respect to (fmin, r, gopt, bopt); the
  // margin of |GAopt| < 1 takes the magnitude's own variance.
  const double gradients[4][kUnknowns] = {
      {1.0, 0.0, 0.0, 0.0},
      {0.0, 1.0, 0.0, 0.0},
      {0.0, 0.0, 0.0, 0.0},
      {-1.0, 4.0 * p.gopt, 4.0 * p.r, 0.0},
  };
  const bool oks[4] = {check.fmin_ok, check.r_ok, check.gamma_ok, check.bound_ok};
  for (int c = 0; c < 4; ++c) {
    ConditionMargin& m = check.margins[c];
    double variance = 0.0;
    // The magnitude's row of zeros in gradients is never used; it only keeps the indices in step.
    if (c == 2) {
      variance = u.covariance[2][2];
    } else {
      // Linear error propagation: the gradient is multiplied into the covariance from both sides.
      // The bound's margin is 4 * r * gopt - (fmin - 1), which gives its row of -1, 4 * gopt, 4 *
      // r and 0.
      variance = quadratic(gradients[c], u.admittance_covariance, gradients[c]);
    }
    // Sigma is 0 when the uncertainties are not available or the variance is not a positive finite
    // number; a broken condition then stays violated.
    m.sigma = u.ok && variance > 0.0 && std::isfinite(variance) ? std::sqrt(variance) : 0.0;
    if (oks[c]) {
      m.state = ConditionState::ok;
    } else {
      // A broken condition is excused when its margin lies within kSignificantSigmas deviations of
      // zero. With a sigma of 0.01, a margin of -0.01 is excused if that factor is at least 1.
      m.state = m.sigma > 0.0 && m.margin >= -kSignificantSigmas * m.sigma
                    ? ConditionState::not_significant
                    : ConditionState::violated;
    }
  }
}

Polar shown_polar(Complex z) {
  // Zero has no angle of its own, so it is shown as magnitude 0 at angle 0 without a call to the
  // conversion.
  if (z.re == kZero && z.im == kZero) return Polar{kZero, kZero};
  const Real RAD = kRAD;
  return polar_for_display(z, RAD);
}

std::vector<Complex> reflection_coefficients(const MeasurementSet& set) {
  // Reflection coefficients already in the set win over the magnitudes and angles of its items.
  // Either way the result must have one entry per item, in the same order, because the callers
  // index both together.
  if (!set.reflection.empty()) return set.reflection;
  const Real RAD = kRAD;
  std::vector<Complex> out;
  out.reserve(set.items.size());
  for (const Measurement& m : set.items) out.push_back(polar_to_complex(m.mag, m.ang, RAD));
  return out;
}

std::vector<SourcePoint> source_points(const MeasurementSet& set) {
  return source_points(set, reflection_coefficients(set));
}

std::vector<SourcePoint> source_points(const MeasurementSet& set,
                                       const std::vector<Complex>& reflection) {
  // Exact points take precedence, and the reflection argument is then not read. Otherwise it needs
  // an entry for each item.
  if (!set.exact.empty()) return set.exact;
  std::vector<SourcePoint> points(set.items.size());
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    points[i] = source_point(to_cdouble(reflection[i]), to_double(set.items[i].Nfdb));
  }
  return points;
}

// A residual is measured minus modelled, so a positive one means that the measurement is noisier
// than the model. The rows must already exist, one for each point.
void set_residuals(std::span<const SourcePoint> points, const AdmittanceParameters& p,
                   Report& report) {
  double sum = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    MeasurementResult& row = report.rows[i];
    row.modelled_db = model_noise_figure_db(p, points[i].g, points[i].b);
    row.residual_db = points[i].nf_db - row.modelled_db;
    sum += row.residual_db * row.residual_db;
  }
  // The mean is over the number of points, not the degrees of freedom: residuals of 0.1, -0.1, 0.1
  // and -0.1 dB give 0.1 dB.
  report.rms_db = std::sqrt(sum / static_cast<double>(points.size()));
}

// Runs the whole computation: source points, geometry, fit, then residuals, leave-one-out,
// physical check, uncertainties and requests. A refused fit returns early, so everything after the
// try block can rely on fitted parameters.
InputError compute_report(const MeasurementSet& set, const Requests& requests, Report& report) {
  if (requests.fit.reject_outliers) return compute_report_without_outliers(set, requests, report);
  // Clears what an earlier call left behind. The rows are sized here because the later steps write
  // to them by index.
  report = Report{};
  const std::size_t count = set.items.size();
  report.rows.resize(count);
  std::vector<SourcePoint> points;
  AdmittanceParameters least_squares;
  PatternDiagnosis geometry;
  InputError error;
  try {
    const std::vector<Complex> reflection = reflection_coefficients(set);
    for (std::size_t i = 0; i < count; ++i) report.rows[i].Gs = reflection[i];
    points = source_points(set, reflection);
    // The pattern's geometry, diagnosed once for the refusal and the report.
    geometry = diagnose_pattern(points);
    // Four points on one curve may still be fitted (the report warns).
    if (count > 4) error = refuse_singular_pattern(geometry, "the least-squares fit");
    if (error.status != 0) {
      // refuse_singular_pattern is not given the report, so the reason has to be recorded here.
      report.refusal = FitRefusal::singular;
      error.message += radian_angles_hint(set);
      return error;
    }
    // Only a set of exactly four points goes to the four-point solver; least_squares stays at its
    // defaults on this path unless the physical fit steps in.
    if (count == 4) {
      report.method = Method::four_point;
      error = four_point_fit(set, report);
      if (error.status != 0) {
        const InputError named = name_failed_pattern(points, error);
        // A changed message shows that the failure was put down to the pattern of the points, so
        // the recorded reason changes with it.
        if (named.message != error.message) report.refusal = FitRefusal::singular;
        error = named;
      }
    } else {
      report.method = Method::least_squares;
      error = least_squares_fit(points, report, least_squares);
    }
    if (error.status != 0 && requests.fit.physical) {
      // The physical fit can set a refusal of its own through take_least_squares while the first
      // failure is what gets returned. The first reason is therefore saved and put back, or
      // cleared if the replacement succeeded.
      const FitRefusal why = report.refusal;
      error = physical_in_place_of(points, geometry, error, report, least_squares);
      report.refusal = error.status != 0 ? why : FitRefusal::none;
    }
    if (error.status != 0) {
      error.message += radian_angles_hint(set);
      return error;
    }
    report.optimum = shown_polar(report.GAopt);
  } catch (const RunFailure& failure) {
    return fit_refused(report, FitRefusal::arithmetic,
                       "the fit failed: " + failure_text(failure) + radian_angles_hint(set));
  }

  // The parameters are taken from the report and not from least_squares, which a four-point fit
  // does not fill in.
  set_residuals(points, admittance_form(report.fmin, report.r_value, report.gopt), report);
  // The fits without each point, made once for the leave-one-out
  // predictions and the outlier test.
  FitsWithoutEach without_each;
  // Leaving out one of four points would leave three equations for four unknowns, so this needs at
  // least five; with four, the uncertainty step is given a null pointer.
  if (count > 4) {
    without_each = fits_without_each(points, least_squares);
    add_leave_one_out(points, without_each, report);
  }
  report.check = check_physical(report.fmin, report.r_value, report.gopt);
  add_uncertainty_report(points, requests.fit, report, count > 4 ? &without_each : nullptr,
                         &geometry);
  // The requests use the fitted NFopt, r and GAopt. One that fails is marked in its own result and
  // does not change the success returned here.
  answer_requests(requests, report);
  return InputError{};
}

}  // namespace nf::report
