// The computations of noisefit-report.
#include "report/report.h"

#include <cmath>

#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "report/numbers.h"
#include "services/failure.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

constexpr std::int32_t kFitIterations = 10;  // the dialogue's iteration limit

InputError fit_refused(const std::string& what) {
  InputError error;
  error.status = 3;
  error.message = what;
  return error;
}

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
  const CDouble yopt = (1.0 - gopt) / (1.0 + gopt);
  AdmittanceParameters p;
  p.fmin = fmin;
  p.r = r;
  p.gopt = yopt.real();
  p.bopt = yopt.imag();
  return p;
}

InputError four_point_fit(const MeasurementSet& set, Report& report) {
  const Real RAD = kRAD;
  Real Nfdb[4];
  Complex Gs[4];
  for (int i = 0; i < 4; ++i) {
    Nfdb[i] = set.items[i].Nfdb;
    Gs[i] = polar_to_complex(set.items[i].mag, set.items[i].ang, RAD);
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
          "the four-point fit failed (ix=1): a main diagonal element of its linear system is "
          "zero; the four source points do not determine the noise parameters");
    case -3:
      return fit_refused(
          "the four-point fit failed (ix=-3): the measurements give no real optimum source "
          "admittance (gopt^2 < 0)");
    default:
      return fit_refused("the four-point fit failed (ix=" + std::to_string(ix) +
                         "): no convergence within " + std::to_string(kFitIterations) +
                         " iterations");
  }
  report.NFopt = fit.NFopt;
  report.r = fit.r;
  report.GAopt = fit.GAopt;
  report.fmin = std::pow(10.0, to_double(report.NFopt) / 10.0);
  report.r_value = to_double(report.r);
  report.gopt = to_cdouble(report.GAopt);
  return InputError{};
}

InputError least_squares_fit(const SourcePoint points[], int count, Report& report) {
  const LeastSquaresFit fit = fit_least_squares(points, count, nullptr);
  switch (fit.outcome) {
    case FitOutcome::converged:
      break;
    case FitOutcome::singular:
      return fit_refused(
          "the least-squares fit failed: its system is singular; the source points do not "
          "determine the four noise parameters");
    case FitOutcome::no_real_optimum:
      return fit_refused(
          "the least-squares fit failed: the measurements give no real optimum source "
          "admittance (gopt^2 < 0)");
    case FitOutcome::no_convergence:
      return fit_refused("the least-squares fit failed: Gauss-Newton did not converge");
  }
  const AdmittanceParameters& p = fit.parameters;
  report.iterations = fit.iterations;
  report.fmin = p.fmin;
  report.r_value = p.r;
  const CDouble yopt(p.gopt, p.bopt);
  report.gopt = (1.0 - yopt) / (1.0 + yopt);
  const double nfopt_db = p.fmin > 0.0 ? 10.0 * std::log10(p.fmin) : std::nan("");
  if (!nearest_real(nfopt_db, report.NFopt) || !nearest_real(p.r, report.r) ||
      !nearest_real(report.gopt.real(), report.GAopt.re) ||
      !nearest_real(report.gopt.imag(), report.GAopt.im)) {
    return fit_refused(
        "the least-squares fit failed: its parameters lie outside the range of the program's "
        "numbers (Fmin " +
        shortest(p.fmin) + ", r " + shortest(p.r) + ")");
  }
  return InputError{};
}

void residuals(const SourcePoint points[], int count, const AdmittanceParameters& p,
               Report& report) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    report.modelled_db[i] = model_noise_figure_db(p, points[i].g, points[i].b);
    report.residual_db[i] = points[i].nf_db - report.modelled_db[i];
    sum += report.residual_db[i] * report.residual_db[i];
  }
  report.rms_db = std::sqrt(sum / count);
}

void leave_one_out(const SourcePoint points[], int count, Report& report) {
  report.has_leave_one_out = true;
  bool use[kMaxMeasurements];
  for (int i = 0; i < count; ++i) use[i] = true;
  for (int i = 0; i < count; ++i) {
    use[i] = false;
    const LeastSquaresFit fit = fit_least_squares(points, count, use);
    use[i] = true;
    const double predicted = model_noise_figure_db(fit.parameters, points[i].g, points[i].b);
    if (fit.outcome != FitOutcome::converged || !std::isfinite(predicted)) {
      report.loo_ok[i] = false;
      ++report.loo_failed;
      continue;
    }
    report.loo_ok[i] = true;
    report.loo_error_db[i] = points[i].nf_db - predicted;
    if (report.loo_worst < 0 || std::fabs(report.loo_error_db[i]) > report.loo_max_db) {
      report.loo_max_db = std::fabs(report.loo_error_db[i]);
      report.loo_worst = i;
    }
  }
}

void answer_requests(const Requests& requests, Report& report) {
  const Real RAD = kRAD;
  report.circle_count = requests.circle_count;
  for (int i = 0; i < requests.circle_count; ++i) {
    CircleResult& c = report.circles[i];
    c.NFcir = requests.circles[i].NFcir;
    c.text = requests.circles[i].text;
    if (!(report.NFopt <= c.NFcir)) {
      c.below_minimum = true;
      continue;
    }
    try {
      noise_circle(report.NFopt, report.r, report.GAopt, c.NFcir, c.Gcir, c.radius);
      c.centre = polar_for_display(c.Gcir, RAD);
    } catch (const RunFailure& failure) {
      c.failed = true;
      c.failure = failure_text(failure);
    }
  }
  report.prediction_count = requests.gamma_count;
  for (int i = 0; i < requests.gamma_count; ++i) {
    Prediction& p = report.predictions[i];
    p.text = requests.gammas[i].text;
    p.mag = requests.gammas[i].mag;
    p.ang = requests.gammas[i].ang;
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

PhysicalCheck check_physical(double fmin, double r, CDouble gopt) {
  PhysicalCheck check;
  check.fmin = fmin;
  check.r = r;
  check.gamma_magnitude = std::abs(gopt);
  const double one_plus = std::norm(1.0 + gopt);
  check.invariant = r * (1.0 - std::norm(gopt)) / one_plus;
  check.ratio = fmin > 1.0 ? 4.0 * check.invariant / (fmin - 1.0) : std::nan("");
  check.fmin_ok = fmin >= 1.0;
  check.r_ok = r > 0.0;
  check.gamma_ok = check.gamma_magnitude < 1.0;
  check.bound_ok = fmin - 1.0 <= 4.0 * check.invariant;
  return check;
}

void source_points(const MeasurementSet& set, SourcePoint points[]) {
  const Real RAD = kRAD;
  for (int i = 0; i < set.count; ++i) {
    const CDouble gs = to_cdouble(polar_to_complex(set.items[i].mag, set.items[i].ang, RAD));
    const CDouble y = (1.0 - gs) / (1.0 + gs);
    points[i].g = y.real();
    points[i].b = y.imag();
    points[i].nf_db = to_double(set.items[i].Nfdb);
  }
}

InputError compute_report(const MeasurementSet& set, const Requests& requests, Report& report) {
  report = Report{};
  SourcePoint points[kMaxMeasurements];
  const Real RAD = kRAD;
  InputError error;
  try {
    source_points(set, points);
    if (set.count == 4) {
      report.method = Method::four_point;
      error = four_point_fit(set, report);
    } else {
      report.method = Method::least_squares;
      error = least_squares_fit(points, set.count, report);
    }
    if (error.status != 0) return error;
    report.optimum = polar_for_display(report.GAopt, RAD);
  } catch (const RunFailure& failure) {
    return fit_refused("the fit failed: " + failure_text(failure));
  }

  residuals(points, set.count, admittance_form(report.fmin, report.r_value, report.gopt), report);
  if (set.count > 4) leave_one_out(points, set.count, report);
  report.check = check_physical(report.fmin, report.r_value, report.gopt);
  answer_requests(requests, report);
  return InputError{};
}

}  // namespace nf::report
