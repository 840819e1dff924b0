// The fit of one measurement set (compute_report.h).
#include "report/computing/compute_report.h"

#include <cmath>
#include <functional>

#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "report/computing/fit_assessment.h"
#include "report/computing/left_out_covariance.h"
#include "report/computing/noise_forms.h"
#include "report/computing/outliers.h"
#include "report/computing/pattern.h"
#include "report/computing/physical_fit.h"
#include "report/vocabulary/matrix4.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/parallel_blocks.h"
#include "report/vocabulary/units.h"
#include "services/failure.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

constexpr std::int32_t kFitIterations = 10;  // the dialogue's iteration limit

// Records the reason in the report and returns the matching error, so the two are set together.
// Refusals of the fit made in this way carry the status fit_failed.
InputError fit_refused(Report& report, FitRefusal why, const std::string& what) {
  report.refusal = why;
  InputError error;
  error.status = ExitStatus::fit_failed;
  error.message = what;
  return error;
}

std::string failure_text(const RunFailure& failure) {
  // The message is taken by its stated length, not up to a terminating zero, and the blanks that
  // pad it are then removed so that the code follows the text directly.
  std::string text(failure.message, static_cast<std::size_t>(failure.message_length));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + " (code " + std::to_string(code_number(failure.code)) + ")";
}

CDouble to_cdouble(Complex z) {
  return CDouble(to_double(z.re), to_double(z.im));
}

// Fits the first four items and takes their reflection coefficients from report.rows, so
// compute_fit must have filled Gs and made sure that there are four measurements before this is
// called.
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
  // Only outcome 0 goes on to the parameters. Codes other than 1 and -3 count as missing
  // convergence, and the message gives the number.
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
  // The doubles here are derived from the solver's Real results, so they carry no more than that
  // precision. take_least_squares goes the other way: it keeps the doubles and rounds them to
  // Real.
  report.fmin = factor_from_db(to_double(report.NFopt));
  report.rn = to_double(report.r);
  report.gamma_opt = to_cdouble(report.GAopt);
  return InputError{};
}

// The report's parameters from a least-squares solution; refused when they
// lie outside the range of the program's numbers.
InputError take_least_squares(const NoiseParameters& p, Report& report) {
  report.fmin = p.fmin;
  report.rn = p.rn;
  report.gamma_opt = p.gamma_opt();
  // A noise factor of zero or less has no decibel value, so NaN stands in for it and the logarithm
  // is not taken.
  const double nfmin_db = p.fmin > 0.0 ? db_from_factor(p.fmin) : std::nan("");
  if (!nearest_real(nfmin_db, report.NFopt) || !nearest_real(p.rn, report.r) ||
      !nearest_real(report.gamma_opt.real(), report.GAopt.re) ||
      !nearest_real(report.gamma_opt.imag(), report.GAopt.im)) {
    return fit_refused(
        report, FitRefusal::out_of_range,
        "the least-squares fit failed: its parameters lie outside the range of the program's "
        "numbers (Fmin " +
            shortest(p.fmin) + ", r " + shortest(p.rn) + ")");
  }
  return InputError{};
}

// The report of the least-squares fit of the points (fit_least_squares).
InputError least_squares_fit(const LeastSquaresFit& fit, Report& report,
                             NoiseParameters& parameters) {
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
  // The caller's parameters are written only for a converged fit, but before the range check. They
  // can therefore be set although the function returns a refusal.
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
                                Report& report, NoiseParameters& parameters) {
  // When the pattern does not determine the parameters, no second fit is tried and the first
  // failure is returned unchanged.
  if (!geometry.determines_parameters()) return failure;
  const PhysicalFit fit = fit_physical(points, {});
  if (fit.outcome != FitOutcome::converged) return failure;
  report.method = Method::least_squares;
  report.iterations = fit.iterations;
  const InputError taken = take_least_squares(fit.parameters, report);
  // The user sees the original failure, not the range refusal of the substitute fit.
  // take_least_squares has by then overwritten report.refusal, which is why compute_fit saves the
  // reason and puts it back.
  if (taken) return failure;
  parameters = fit.parameters;
  UncertaintyReport& u = report.uncertainty;
  // These marks are set only when the constrained fit has really replaced the failed one, and the
  // note tells the reader which figures belong to which fit.
  u.physical_asked = true;
  u.physical_constrained = true;
  u.physical_note = fit.note + " (residuals and check of that fit; leave-one-out of the free fit)";
  return InputError{};
}

// Writes one prediction into each row and sums them up. The predictions are matched to the rows by
// index, so points must be in the order of the report's rows.
void add_leave_one_out(std::span<const SourcePoint> points, const FitsWithoutEach& without_each,
                       Report& report) {
  LeaveOneOutSummary& summary = report.leave_one_out;
  summary.done = true;
  summary.refits = without_each.refits;
  const std::vector<LeftOutPrediction> predictions = leave_one_out(points, without_each);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const LeftOutPrediction& p = predictions[i];
    report.rows[i].left_out = p;
    // A point whose prediction failed is counted, but its error takes no part in the search for
    // the worst.
    if (!p.ok) {
      ++summary.failed;
      continue;
    }
    // A negative worst means that no prediction has been taken yet. Errors of 0.2, -0.5 and 0.5 dB
    // give max_db 0.5 and worst 1: the sign is dropped, and a tie keeps the earlier point.
    if (summary.worst < 0 || std::fabs(p.error_db) > summary.max_db) {
      summary.max_db = std::fabs(p.error_db);
      summary.worst = static_cast<int>(i);
    }
  }
}

// Each request gets exactly one result, in the order asked, even when it cannot be answered. A
// failure is noted in its own entry and the loop goes on to the next request.
void answer_requests(const Requests& requests, Report& report) {
  const Real RAD = kRAD;
  for (const CircleRequest& request : requests.circles) {
    CircleResult& c = report.circles.emplace_back();
    c.NFcir = request.NFcir;
    c.text = request.text;
    // With a minimum of 1.0 dB, a circle asked for at 0.8 dB is only marked and noise_circle is
    // not called. One asked for at exactly 1.0 dB is computed. The negated comparison also marks a
    // NaN.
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
    // The request's text, magnitude and angle are stored before this block, so a failed prediction
    // can still be shown with what was asked.
    try {
      const Complex Gamma = polar_to_complex(p.mag, p.ang, RAD);
      p.Nf = noise_figure_at(Gamma, report.NFopt, report.GAopt, report.r);
    } catch (const RunFailure& failure) {
      p.failed = true;
      p.failure = failure_text(failure);
    }
  }
}

}  // namespace

// Resets the report and the basis, diagnoses the pattern, makes the four-point or the
// least-squares fit, tries the physical fit if asked, and computes the residuals last. Both
// outputs may be partly filled after a refusal; complete_report should follow only a success.
InputError compute_fit(const MeasurementSet& set, const Requests& requests, Report& report,
                       FitBasis& basis) {
  // Anything the caller stored in the report earlier is lost here, so additions such as the list
  // of dropped points must be made after the fit.
  report = Report{};
  const std::size_t count = set.items.size();
  report.rows.resize(count);
  std::vector<SourcePoint>& points = basis.points;
  NoiseParameters& least_squares = basis.least_squares;
  PatternDiagnosis& geometry = basis.geometry;
  points.clear();
  least_squares = NoiseParameters{};
  geometry = PatternDiagnosis{};
  InputError error;
  // A RunFailure that reaches this block's handler becomes a refusal with the reason arithmetic,
  // so it does not leave the function as an exception.
  try {
    const std::vector<Complex> reflection = reflection_coefficients(set);
    for (std::size_t i = 0; i < count; ++i) report.rows[i].Gs = reflection[i];
    points = source_points(set, reflection);
    // The pattern's geometry, diagnosed once for the refusal and the report;
    // for a large set the least-squares fit is made beside it (and left
    // unused when the geometry refuses the set).
    const bool fit_beside = count > kPointsPerBlock;
    LeastSquaresFit free_fit;
    // The two parts may run at the same time because both only read points, and each writes a
    // variable of its own. A change that lets them share a result would break this.
    const std::function<void()> parts[] = {[&] { geometry = diagnose_pattern(points); },
                                           [&] { free_fit = fit_least_squares(points); }};
    if (fit_beside) {
      run_side_by_side(parts);
    } else {
      // For a small set only the geometry is diagnosed here. The least-squares fit waits until the
      // pattern has been accepted, and it is not made at all for four points.
      parts[0]();
    }
    // Four points on one curve may still be fitted (the report warns).
    if (count > 4) error = refuse_singular_pattern(geometry, "the least-squares fit");
    if (error) {
      report.refusal = FitRefusal::singular;
      error.message += radian_angles_hint(set);
      return error;
    }
    // The four-point fit leaves basis.least_squares at its default value. Only a physical fit that
    // takes its place fills it for such a set.
    if (count == 4) {
      report.method = Method::four_point;
      error = four_point_fit(set, report);
      if (error) {
        const InputError named = name_failed_pattern(points, error);
        // A changed message means that the pattern itself was named as the cause, so the reason
        // becomes singular instead of the one the solver gave.
        if (named.message != error.message) report.refusal = FitRefusal::singular;
        error = named;
      }
    } else {
      report.method = Method::least_squares;
      if (!fit_beside) free_fit = fit_least_squares(points);
      error = least_squares_fit(free_fit, report, least_squares);
    }
    if (error && requests.fit.physical) {
      // Kept because the attempt below may overwrite report.refusal. If it fails, the first reason
      // returns with the first message; if it succeeds, the reason is cleared, since the report
      // now holds a valid fit.
      const FitRefusal why = report.refusal;
      error = physical_in_place_of(points, geometry, error, report, least_squares);
      report.refusal = error ? why : FitRefusal::none;
    }
    if (error) {
      error.message += radian_angles_hint(set);
      return error;
    }
    report.optimum = shown_polar(report.GAopt);
  } catch (const RunFailure& failure) {
    return fit_refused(report, FitRefusal::arithmetic,
                       "the fit failed: " + failure_text(failure) + radian_angles_hint(set));
  }

  // Residuals are taken against the parameters that finally stand, whichever of the fits supplied
  // them, so this has to come after the physical replacement.
  set_residuals(points, report.parameters(), report);
  return InputError{};
}

// Needs the report and the basis of the same successful compute_fit call. The basis is only read,
// and the results are added to the report.
void complete_report(const Requests& requests, const FitBasis& basis, Report& report) {
  const std::span<const SourcePoint> points = basis.points;
  const std::size_t count = points.size();
  // The fits without each point, made once for the leave-one-out
  // predictions and the outlier test, and beyond kRefitUpTo that test's sums
  // (at the same fit): beside the uncertainties, and beside each other for a
  // large set (they write only the report's leave-one-out parts).
  FitsWithoutEach without_each;
  LeftOutCovarianceSums sums;
  // Larger sets use the sums in place of refits in the outlier test. For smaller ones the second
  // task does nothing and a null pointer is passed on.
  const bool by_series = count > static_cast<std::size_t>(kRefitUpTo);
  const std::function<void()> fits_and_sums[] = {
      [&] {
        // Leaving one of four points out would leave three, too few for four unknown parameters,
        // so such a set gets no leave-one-out results.
        if (count <= 4) return;
        without_each = fits_without_each(points, basis.least_squares);
        add_leave_one_out(points, without_each, report);
      },
      [&] {
        if (by_series)
          sums = left_out_covariance_sums(points, basis.least_squares, requests.fit.sigma);
      }};
  // Runs both tasks, side by side for a large set and otherwise in turn. Neither may come to
  // depend on the other, because their order is fixed only in the second case.
  const auto beside = [&] {
    if (count > kPointsPerBlock) {
      run_side_by_side(fits_and_sums);
    } else {
      for (const std::function<void()>& part : fits_and_sums) part();
    }
  };
  report.check = check_physical(report.fmin, report.rn, report.gamma_opt);
  // without_each and sums are still empty when their addresses are passed. They are filled only
  // when beside is run, so the callee must run it to the end before it reads either of them.
  add_uncertainty_report(points, requests.fit, report, count > 4 ? &without_each : nullptr,
                         &basis.geometry, beside, by_series ? &sums : nullptr);
  answer_requests(requests, report);
}

// With reject_outliers the work goes to compute_report_without_outliers, which calls back here
// with that option off, so the recursion ends after one level.
InputError compute_report(const MeasurementSet& set, const Requests& requests, Report& report) {
  if (requests.fit.reject_outliers) return compute_report_without_outliers(set, requests, report);
  FitBasis basis;
  if (InputError error = compute_fit(set, requests, report, basis)) return error;
  complete_report(requests, basis, report);
  return InputError{};
}

InputError compute_report_without_outliers(const MeasurementSet& set, const Requests& requests,
                                           Report& report) {
  Requests inner = requests;
  inner.fit.reject_outliers = false;
  // Starts with everything kept. Unless the rejection below really drops a point, the full set is
  // fitted.
  std::vector<bool> use(set.items.size(), true);
  OutlierRejection rejection;
  // A set no larger than the minimum that must remain has nothing to give up, so the test is not
  // run.
  if (static_cast<int>(set.items.size()) > kMinKeptMeasurements) {
    try {
      const std::vector<SourcePoint> points = source_points(set);
      // The rejection needs fits of its own. A pattern that cannot determine the parameters is
      // left for compute_report to judge.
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
  // The optional lists run parallel to items and are filtered with the same index. A list of
  // another length cannot be matched to the items and is left out whole.
  const bool has_exact = set.exact.size() == set.items.size();
  const bool has_reflection = set.reflection.size() == set.items.size();
  const bool has_u = set.u_db.size() == set.items.size();
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    if (!use[i]) continue;
    kept.items.push_back(set.items[i]);
    if (has_exact) kept.exact.push_back(set.exact[i]);
    if (has_reflection) kept.reflection.push_back(set.reflection[i]);
    if (has_u) kept.u_db.push_back(set.u_db[i]);
  }
  // The report is reset inside this call, so the rejection's results are written only afterwards.
  // On a refusal they are not written at all.
  if (InputError error = compute_report(kept, inner, report)) return error;
  UncertaintyReport& u = report.uncertainty;
  u.rejection_done = true;
  // kept is moved away here and must not be used below. When nothing was dropped, u.kept stays
  // empty and shown_measurements returns the full set.
  if (kept.items.size() < set.items.size()) u.kept = std::move(kept);
  // The test of each dropped point as it was when it was dropped.
  for (const DroppedPoint& d : rejection.dropped) {
    // d.index counts from 0 in the original set, not in the kept one, so it must index set.items.
    // The number stored for display is one higher: index 0 becomes 1.
    const Measurement& m = set.items[static_cast<std::size_t>(d.index)];
    u.dropped.push_back(
        {d.index + 1, m.line, m.mag, m.ang, m.Nfdb, d.error_db, d.spread_db, d.ratio});
  }
  return InputError{};
}

// Returns a reference into one of its arguments, so both must outlive its use. The choice must
// agree with the report's rows, which follow the kept measurements once any were dropped.
const MeasurementSet& shown_measurements(const MeasurementSet& set, const Report& report) {
  return report.uncertainty.dropped.empty() ? set : report.uncertainty.kept;
}

}  // namespace nf::report
