// The Python module's calls into the core and the companion's computations.
// Everything the module knows of the C++ side passes through this file.
#include "bridge.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

#include "noise/circle.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "report/command/cli.h"
#include "report/command/options.h"
#include "report/computing/compute_report.h"
#include "report/computing/least_squares.h"
#include "report/computing/noise_forms.h"
#include "report/computing/noise_parameter_text.h"
#include "report/computing/pattern.h"
#include "report/computing/physical_check_text.h"
#include "report/computing/planner.h"
#include "report/computing/report.h"
#include "report/computing/uncertainty.h"
#include "report/reading/input_files.h"
#include "report/reading/measurement_file.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/declared_ranges.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/parallel_blocks.h"
#include "report/vocabulary/units.h"
#include "services/failure.h"

namespace nf::python {
namespace {

using report::to_double;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string failure_text(const RunFailure& failure) {
  std::string text(failure.message, static_cast<std::size_t>(failure.message_length));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + " (code " + std::to_string(code_number(failure.code)) + ")";
}

std::string number_text(double value) {
  return report::shortest(value);
}

Cplx to_cplx(Complex z) {
  return Cplx(to_double(z.re), to_double(z.im));
}

bool to_complex(Cplx z, Complex& out) {
  return report::nearest_real(z.real(), out.re) && report::nearest_real(z.imag(), out.im);
}

// "[i]", as the message names a value. (Built by appending: GCC 12 warns
// falsely about a literal + std::string here.)
std::string index_text(std::size_t i) {
  std::string text(1, '[');
  text += std::to_string(i);
  text += ']';
  return text;
}

FitResult refused(Failure failure, std::string reason) {
  FitResult result;
  result.failure = failure;
  result.reason = std::move(reason);
  return result;
}

// The checks every fit input passes before any computation.
FitResult check_input(std::span<const Cplx> gamma_s, std::span<const double> nf_db) {
  if (gamma_s.size() != nf_db.size()) {
    return refused(Failure::bad_input, "gamma_s and nf_db differ in length (" +
                                           std::to_string(gamma_s.size()) + " and " +
                                           std::to_string(nf_db.size()) + ")");
  }
  if (gamma_s.size() < 4) {
    return refused(Failure::bad_input, std::to_string(gamma_s.size()) +
                                           " measurements given; the fit needs at least 4");
  }
  if (gamma_s.size() > max_measurements()) {
    return refused(Failure::bad_input, std::to_string(gamma_s.size()) +
                                           " measurements given; the fit takes at most " +
                                           std::to_string(max_measurements()));
  }
  for (std::size_t i = 0; i < gamma_s.size(); ++i) {
    if (!std::isfinite(gamma_s[i].real()) || !std::isfinite(gamma_s[i].imag())) {
      return refused(Failure::bad_input, "gamma_s" + index_text(i) + " is not finite");
    }
    if (!std::isfinite(nf_db[i])) {
      return refused(Failure::bad_input, "nf_db" + index_text(i) + " is not finite");
    }
    const double magnitude = std::abs(gamma_s[i]);
    if (!(magnitude < 1.0)) {
      return refused(Failure::bad_input, "gamma_s" + index_text(i) +
                                             " has |gamma_s| = " + number_text(magnitude) +
                                             ": a passive source needs |gamma_s| < 1");
    }
  }
  return FitResult{};
}

// The measurements as noisefit-report's measurement set: the items' noise
// figures and the reflection coefficients in the program's numbers (those
// of the four-point fit), and the exact source points the least-squares fit
// takes; shown: the items' magnitudes and angles too (what a report shows of
// them). For the values of a measurement file (read_file) the exact points
// are the ones the program forms from its numbers, to the bit.
FitResult measurement_set(std::span<const Cplx> gamma_s, std::span<const double> nf_db,
                          report::MeasurementSet& set, bool shown) {
  const std::size_t count = gamma_s.size();
  set.items.resize(count);
  set.reflection.resize(count);
  set.exact.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    report::Measurement& m = set.items[i];
    if (!report::nearest_real(nf_db[i], m.Nfdb)) {
      return refused(Failure::bad_input,
                     "nf_db" + index_text(i) + " lies beyond the range of the program's numbers");
    }
    Complex& gamma = set.reflection[i];
    if (!to_complex(gamma_s[i], gamma) || (count == 4 && !(std::abs(to_cplx(gamma)) < 1.0))) {
      return refused(Failure::bad_input, "gamma_s" + index_text(i) +
                                             " rounded to the program's single precision has "
                                             "|gamma_s| >= 1");
    }
    // Magnitude and angle, for what a report shows of a measurement (the
    // fit takes the reflection coefficient): left out when nothing is shown.
    if (shown) {
      (void)report::nearest_real(std::abs(gamma_s[i]), m.mag);
      (void)report::nearest_real(report::angle_degrees(gamma_s[i]), m.ang);
    }
    set.exact[i] = report::source_point(gamma_s[i], nf_db[i]);
  }
  return FitResult{};
}

Failure failure_of(report::FitRefusal refusal) {
  switch (refusal) {
    case report::FitRefusal::none:
      break;
    case report::FitRefusal::singular:
      return Failure::singular;
    case report::FitRefusal::no_real_optimum:
      return Failure::no_real_optimum;
    case report::FitRefusal::no_convergence:
      return Failure::no_convergence;
    case report::FitRefusal::arithmetic:
      return Failure::arithmetic;
    case report::FitRefusal::out_of_range:
      return Failure::out_of_range;
  }
  return Failure::arithmetic;
}

ParameterSigmas sigmas(const report::ParameterUncertainty& u) {
  ParameterSigmas s;
  s.nfmin_db = u.nfmin_db;
  s.rn_ohm = u.rn_ohm;
  s.gamma_opt_mag = u.gamma_opt_mag;
  s.gamma_opt_ang = u.gamma_opt_deg;
  return s;
}

// The uncertainties u of parameters determined by a pattern of the given
// condition number.
Uncertainty uncertainty_of(const report::Uncertainties& u, double condition, double sigma_nf_db) {
  Uncertainty out;
  out.sigma_nf_db = sigma_nf_db;
  out.condition = condition;
  out.ok = u.ok;
  if (!u.ok) return out;
  out.declared = sigmas(u.declared);
  out.has_residual_estimate = u.has_residual_estimate;
  out.degrees_of_freedom = u.degrees_of_freedom;
  out.residual_sigma_db = u.residual_sigma_db;
  out.from_residuals = sigmas(u.from_residuals);
  return out;
}

report::MeasurementUncertainty measurement_uncertainty(double sigma_nf_db) {
  report::MeasurementUncertainty sigma;
  sigma.sigma_nf_db = sigma_nf_db;
  sigma.sigma_gamma = 0.0;
  return sigma;
}

// The range of noisefit-report's --sigma-nf.
bool valid_sigma(double sigma_nf_db) {
  return report::within(report::kSigmaNfRange, sigma_nf_db);
}

std::string sigma_refusal(double sigma_nf_db) {
  return "sigma_nf " + number_text(sigma_nf_db) + ": " +
         report::range_refusal(report::kSigmaNfRange);
}

report::ShownParameters shown_device(const Device& device) {
  return report::ShownParameters{device.nfmin_db, device.rn_ohm, std::abs(device.gamma_opt),
                                 report::angle_degrees(device.gamma_opt)};
}

// Why a device cannot be planned for; empty when it can.
std::string device_refusal(const Device& device) {
  if (!std::isfinite(device.rn_ohm) || !(device.rn_ohm > 0.0)) {
    return "the device's rn_ohm " + number_text(device.rn_ohm) + " is not positive and finite";
  }
  if (!std::isfinite(device.gamma_opt.real()) || !std::isfinite(device.gamma_opt.imag()) ||
      !(std::abs(device.gamma_opt) < 1.0)) {
    return "the device's gamma_opt is not finite with |gamma_opt| < 1";
  }
  // The ranges and the physical condition of noisefit-report's --device.
  const std::string why = report::noise_parameters_refusal(shown_device(device));
  return why.empty() ? why : "the device is refused: " + why;
}

const char* pattern_kind_name(report::PatternKind kind) {
  switch (kind) {
    case report::PatternKind::spread:
      return "spread";
    case report::PatternKind::too_few_points:
      return "too_few_points";
    case report::PatternKind::one_centred_circle:
      return "one_centred_circle";
    case report::PatternKind::real_axis:
      return "real_axis";
    case report::PatternKind::straight_line:
      return "straight_line";
    case report::PatternKind::general_circle:
      return "general_circle";
  }
  return "unknown";
}

PatternAssessment assessment_of(const report::PatternDiagnosis& d, double sigma_nf_db) {
  PatternAssessment a;
  a.kind = pattern_kind_name(d.kind);
  a.message = d.message;
  a.condition = d.condition;
  if (d.has_prediction) a.predicted = uncertainty_of(d.predicted, d.condition, sigma_nf_db);
  for (const report::PatternWarning& w : d.warnings) a.warnings.push_back(w.text);
  return a;
}

// Why a list of source points is refused; empty when every one is finite
// and passive.
std::string points_refusal(const std::vector<Cplx>& points, const char* name) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isfinite(points[i].real()) || !std::isfinite(points[i].imag()) ||
        !(std::abs(points[i]) < 1.0)) {
      return std::string(name) + index_text(i) + " is not finite with |gamma| < 1";
    }
  }
  return {};
}

}  // namespace

std::size_t max_measurements() {
  return static_cast<std::size_t>(report::kMaxMeasurements);
}

std::vector<ReportOption> report_options() {
  std::vector<ReportOption> options;
  for (const report::OptionRow& row : report::kOptionTable) {
    ReportOption& option = options.emplace_back();
    option.name = row.name;
    option.arity = row.arity == report::Arity::flag           ? ReportOption::Arity::flag
                   : row.arity == report::Arity::single_value ? ReportOption::Arity::single_value
                                                              : ReportOption::Arity::repeated_value;
    option.in_fit = (row.modes & report::kFitMode) != 0;
  }
  return options;
}

ReportRun run_report(const std::vector<std::string>& args) {
  report::CapturedRun run = report::run_report_captured(args);
  return ReportRun{run.status, std::move(run.out), std::move(run.err)};
}

double default_sigma_nf() {
  return report::MeasurementUncertainty{}.sigma_nf_db;
}

Device default_planning_device() {
  const report::ShownParameters& shown = report::kDefaultPlanningDevice;
  return Device{shown.nfmin_db, shown.rn_ohm,
                report::polar_degrees(shown.gamma_opt_mag, shown.gamma_opt_deg)};
}

double default_max_gamma() {
  return report::kDefaultMaxGamma;
}

namespace {

PhysicalCheck check_of(const report::PhysicalCheck& c) {
  PhysicalCheck check;
  check.fmin = c.fmin;
  check.r = c.r;
  check.gamma_magnitude = c.gamma_magnitude;
  check.invariant = c.invariant;
  check.ratio = c.ratio;
  check.fmin_ok = c.fmin_ok;
  check.r_ok = c.r_ok;
  check.gamma_ok = c.gamma_ok;
  check.bound_ok = c.bound_ok;
  check.violations = report::condition_names(c, report::ConditionState::violated);
  check.not_significant = report::condition_names(c, report::ConditionState::not_significant);
  for (const report::ConditionMargin& m : c.margins) check.margin_sigmas.push_back(m.in_sigmas());
  return check;
}

}  // namespace

PhysicalCheck physical_check(double fmin, double r, Cplx gamma_opt) {
  return check_of(report::check_physical(fmin, r, gamma_opt));
}

namespace {

// What one fit works in: the measurement set and the core's state of the
// fit (fit_many reuses one for set after set).
struct FitWork {
  report::MeasurementSet set;
  report::Requests requests;
  report::FitBasis basis;
  report::Report report;
};

// The fit of one set as fit() makes it: compute_report's fit (compute_fit),
// its parameters and refusals; work then holds what the rest of the report
// is made from.
FitResult fit_set(std::span<const Cplx> gamma_s, std::span<const double> nf_db, double sigma_nf_db,
                  FitWork& work) {
  if (!valid_sigma(sigma_nf_db)) {
    return refused(Failure::bad_input, sigma_refusal(sigma_nf_db));
  }
  FitResult input = check_input(gamma_s, nf_db);
  if (input.failure != Failure::none) return input;
  // Nothing of the report that is shown is made here, so the items'
  // magnitudes and angles are left out.
  input = measurement_set(gamma_s, nf_db, work.set, false);
  if (input.failure != Failure::none) return input;

  // noisefit-report's computation of one set, with its default settings but
  // the noise-figure uncertainty.
  work.requests.fit.sigma = measurement_uncertainty(sigma_nf_db);
  report::Report& report = work.report;
  report::InputError error;
  try {
    error = report::compute_fit(work.set, work.requests, report, work.basis);
  } catch (const RunFailure& failure) {
    return refused(Failure::arithmetic, "the fit failed: " + failure_text(failure));
  }
  if (error) return refused(failure_of(report.refusal), error.message);

  FitResult result;
  result.four_point = report.method == report::Method::four_point;
  result.iterations = report.iterations;
  result.nfmin_db = to_double(report.NFopt);
  result.r = to_double(report.r);
  result.gamma_opt = to_cplx(report.GAopt);
  result.fmin = report.fmin;
  result.rn = report.rn;
  result.rn_ohm = report::rn_ohm_from_normalised(report.rn);
  result.gamma_opt_value = report.gamma_opt;
  result.rms_db = report.rms_db;
  return result;
}

// The analysis of a report complete_report has completed.
FitAnalysis analysis_of(const report::Report& report, double sigma_nf_db) {
  FitAnalysis result;
  result.residuals_db.reserve(report.rows.size());
  for (const report::MeasurementResult& row : report.rows) {
    result.residuals_db.push_back(row.residual_db);
  }
  if (report.leave_one_out.done) {
    result.leave_one_out_db.reserve(report.rows.size());
    for (const report::MeasurementResult& row : report.rows) {
      result.leave_one_out_db.push_back(row.left_out.ok ? row.left_out.error_db : kNaN);
    }
    result.leave_one_out_failed = report.leave_one_out.failed;
  }
  result.check = check_of(report.check);
  const report::UncertaintyReport& u = report.uncertainty;
  result.uncertainty = uncertainty_of(u.uncertainties, u.pattern.condition, sigma_nf_db);
  result.pattern = assessment_of(u.pattern, sigma_nf_db);
  if (u.outliers_tested) {
    for (std::size_t i = 0; i < u.outliers.points.size(); ++i) {
      if (u.outliers.points[i].flagged) result.outliers.push_back(static_cast<int>(i));
    }
  }
  const report::GoodnessOfFit& g = u.goodness;
  result.goodness = GoodnessOfFit{g.tested,  g.degrees_of_freedom, g.chi_square,
                                  g.p_value, g.warned(),           report::kGoodnessOfFitWarnP};
  return result;
}

// fit_many's sets and where their results go.
struct ManyFits {
  const Cplx* gamma_s;
  const double* nf_db;
  std::size_t sets;
  std::size_t points;
  double sigma_nf_db;
  const ManyFitsOutput& out;
};

// The threads take the sets in blocks of about this many (at least 16), a
// few blocks per thread, so that a thread the machine runs less often takes
// fewer.
constexpr std::size_t kSetsPerTake = 16;
constexpr std::size_t kBlocksPerThread = 8;

// Set k of job into its place of the output.
void fit_row(const ManyFits& job, std::size_t k, FitWork& work) {
  const std::size_t points = job.points;
  const ManyFitsOutput& out = job.out;
  const FitResult fit =
      fit_set(std::span<const Cplx>(job.gamma_s + k * points, points),
              std::span<const double>(job.nf_db + k * points, points), job.sigma_nf_db, work);
  out.failure[k] = fit.failure;
  if (fit.failure != Failure::none) {
    out.reason[k] = fit.reason;
    out.nfmin_db[k] = kNaN;
    out.rn_ohm[k] = kNaN;
    out.r[k] = kNaN;
    out.fmin[k] = kNaN;
    out.gamma_opt[k] = Cplx(kNaN, kNaN);
    out.iterations[k] = 0;
    return;
  }
  out.nfmin_db[k] = fit.nfmin_db;
  out.rn_ohm[k] = fit.rn_ohm;
  out.r[k] = fit.r;
  out.fmin[k] = fit.fmin;
  out.gamma_opt[k] = fit.gamma_opt;
  out.iterations[k] = fit.iterations;
}

// Sets per thread at least: below, a thread costs more than it saves.
constexpr std::size_t kSetsPerThread = 64;

}  // namespace

// A fit made and what its analysis is made of: compute_report's state
// between compute_fit and complete_report, then the analysis.
struct FitState {
  FitWork work;
  double sigma_nf_db = 0.0;
  std::once_flag made;
  FitAnalysis analysis;
};

FitResult fit(std::span<const Cplx> gamma_s, std::span<const double> nf_db, double sigma_nf_db) {
  auto state = std::make_shared<FitState>();
  FitResult result = fit_set(gamma_s, nf_db, sigma_nf_db, state->work);
  if (result.failure != Failure::none) return result;
  state->sigma_nf_db = sigma_nf_db;
  // complete_report works on the basis' points, copies of the measurements:
  // neither the set nor the caller's arrays are needed again.
  state->work.set = report::MeasurementSet{};
  result.state = std::move(state);
  return result;
}

const FitAnalysis& analysis(const FitResult& fit) {
  FitState& state = *fit.state;
  std::call_once(state.made, [&state] {
    FitWork& work = state.work;
    report::complete_report(work.requests, work.basis, work.report);
    state.analysis = analysis_of(work.report, state.sigma_nf_db);
    // What the analysis was made of is not needed again.
    work = FitWork{};
  });
  return state.analysis;
}

void fit_many(const Cplx* gamma_s, const double* nf_db, std::size_t sets, std::size_t points,
              double sigma_nf_db, int threads, const ManyFitsOutput& out) {
  const std::size_t workers =
      threads > 0 ? std::min(static_cast<std::size_t>(threads), std::max<std::size_t>(sets, 1))
                  : std::min(static_cast<std::size_t>(report::available_cpus()),
                             std::max<std::size_t>(sets / kSetsPerThread, 1));
  const ManyFits job{gamma_s, nf_db, sets, points, sigma_nf_db, out};
  const std::size_t block = std::max(kSetsPerTake, sets / (workers * kBlocksPerThread));
  report::for_each_block(sets, block, static_cast<int>(workers),
                         [&job](std::size_t first, std::size_t last) {
                           FitWork work;
                           for (std::size_t k = first; k < last; ++k) fit_row(job, k, work);
                         });
}

PatternAssessment assess_pattern(const Device& device, const std::vector<Cplx>& pattern,
                                 double sigma_nf_db) {
  PatternAssessment refusal;
  refusal.failure = Failure::bad_input;
  if (!valid_sigma(sigma_nf_db)) {
    refusal.reason = sigma_refusal(sigma_nf_db);
    return refusal;
  }
  refusal.reason = device_refusal(device);
  if (refusal.reason.empty()) refusal.reason = points_refusal(pattern, "gamma_s");
  if (!refusal.reason.empty()) return refusal;
  return assessment_of(
      report::assess_pattern(shown_device(device), pattern, measurement_uncertainty(sigma_nf_db)),
      sigma_nf_db);
}

PlanResult plan(const Device& device, double max_gamma, int points,
                const std::vector<Cplx>& candidates, double sigma_nf_db, const StopCheck* stop) {
  PlanResult result;
  const auto refuse = [&result](std::string reason) {
    result.failure = Failure::bad_input;
    result.reason = std::move(reason);
    return result;
  };
  if (!valid_sigma(sigma_nf_db)) {
    return refuse(sigma_refusal(sigma_nf_db));
  }
  if (const std::string reason = device_refusal(device); !reason.empty()) return refuse(reason);
  if (points < 4) {
    return refuse(std::to_string(points) + " points asked for; a fit needs at least 4");
  }
  std::vector<Cplx> grid;
  if (candidates.empty()) {
    // The reach judged as noisefit-report's --max-gamma: in single
    // precision, where 0.99999999 is 1.
    Real single;
    if (!std::isfinite(max_gamma) || !(max_gamma > 0.0) ||
        !report::nearest_real(max_gamma, single) || !(single < kOne)) {
      return refuse("max_gamma " + number_text(max_gamma) + " is not within 0 < max_gamma < 1" +
                    (max_gamma < 1.0 && max_gamma > 0.0 ? " (it is 1 in single precision)" : ""));
    }
    grid = report::candidate_grid(max_gamma, report::kDefaultGridSteps);
  } else {
    if (const std::string reason = points_refusal(candidates, "candidates"); !reason.empty()) {
      return refuse(reason);
    }
    grid = candidates;
  }
  if (grid.size() < static_cast<std::size_t>(points)) {
    return refuse(std::to_string(points) + " points asked for from " + std::to_string(grid.size()) +
                  " candidates");
  }
  const report::StopCheck stop_check{stop != nullptr ? stop->asked : nullptr,
                                     stop != nullptr ? stop->context : nullptr};
  report::PlanRequest request;
  request.points = points;
  request.sigma = measurement_uncertainty(sigma_nf_db);
  request.kind = candidates.empty() ? report::CandidateKind::grid : report::CandidateKind::listed;
  request.reach = max_gamma;
  request.stop = &stop_check;
  const report::Plan chosen = report::plan_points(shown_device(device), grid, request);
  if (chosen.stopped) {
    result.stopped = true;
    return result;
  }
  if (!chosen.ok) {
    return refuse("no " + std::to_string(points) +
                  " of the candidates determine the noise parameters of the device");
  }
  result.points = chosen.points;
  result.chosen = chosen.chosen;
  result.candidates = grid.size();
  result.log_det = chosen.log_det;
  result.ratio_to_usual = chosen.ratio_to_usual;
  result.assessment = assessment_of(chosen.diagnosis, sigma_nf_db);
  result.usual_count = chosen.usual_count;
  if (chosen.usual_count > 0) {
    result.usual_points = chosen.usual.points;
    result.usual_shape = report::usual_shape_text(chosen.usual.shape);
    result.usual_ratio = chosen.usual.ratio;
    result.usual_assessment = assessment_of(chosen.usual.diagnosis, sigma_nf_db);
    result.is_usual = chosen.is_usual;
    result.reference =
        ParameterSigmas{chosen.reference.nfmin_db, chosen.reference.rn_ohm,
                        chosen.reference.gamma_opt_mag, chosen.reference.gamma_opt_deg};
  }
  return result;
}

Circle noise_circle(const ProgramParameters& p, double nf_db) {
  Circle circle;
  Real NFopt;
  Real r;
  Complex GAopt;
  Real NFcir;
  if (!report::nearest_real(p.nfmin_db, NFopt) || !report::nearest_real(p.r, r) ||
      !to_complex(p.gamma_opt, GAopt)) {
    circle.failure = Failure::bad_input;
    circle.reason = "the noise parameters lie beyond the range of the program's numbers";
    return circle;
  }
  if (!report::nearest_real(nf_db, NFcir)) {
    circle.failure = Failure::bad_input;
    circle.reason = "the noise figure " + number_text(nf_db) + " dB is not a number of the program";
    return circle;
  }
  try {
    if (!(NFopt <= NFcir)) {
      circle.failure = Failure::bad_input;
      circle.reason = "the noise figure " + number_text(nf_db) +
                      " dB lies below the minimum noise figure " + number_text(p.nfmin_db) +
                      " dB: there is no such circle";
      return circle;
    }
    Complex Gcir;
    Real radius;
    nf::noise_circle(NFopt, r, GAopt, NFcir, Gcir, radius);
    circle.centre = to_cplx(Gcir);
    circle.radius = to_double(radius);
  } catch (const RunFailure& failure) {
    circle.failure = Failure::arithmetic;
    circle.reason = "the circle of " + number_text(nf_db) + " dB failed: " + failure_text(failure);
  }
  return circle;
}

void noise_figures(const ProgramParameters& p, const Cplx* gamma, double* nf_db,
                   std::size_t count) {
  Real NFopt;
  Real r;
  Complex GAopt;
  if (!report::nearest_real(p.nfmin_db, NFopt) || !report::nearest_real(p.r, r) ||
      !to_complex(p.gamma_opt, GAopt)) {
    for (std::size_t i = 0; i < count; ++i) nf_db[i] = kNaN;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    nf_db[i] = kNaN;
    Complex Gamma;
    // Defined for passive sources only, as noisefit-report --nf takes them.
    if (!to_complex(gamma[i], Gamma) || !(std::abs(to_cplx(Gamma)) < 1.0)) continue;
    try {
      nf_db[i] = to_double(noise_figure_at(Gamma, NFopt, GAopt, r));
    } catch (const RunFailure&) {
      // Not defined there: NaN.
    }
  }
}

namespace {

void polar_range(const double* mag, const double* ang_deg, Cplx* gamma, std::size_t first,
                 std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    gamma[i] = Cplx(kNaN, kNaN);
    Real m;
    Real a;
    if (!report::nearest_real(mag[i], m) || !report::nearest_real(ang_deg[i], a)) continue;
    try {
      gamma[i] = to_cplx(polar_to_complex(m, a, kRAD));
    } catch (const RunFailure&) {
      // Refused by the program's arithmetic: NaN.
    }
  }
}

// The measurements a thread takes at a time.
constexpr std::size_t kPolarPerTake = 8192;

}  // namespace

void gamma_from_polar(const double* mag, const double* ang_deg, Cplx* gamma, std::size_t count) {
  report::for_each_block(count, kPolarPerTake, [=](std::size_t first, std::size_t last) {
    polar_range(mag, ang_deg, gamma, first, last);
  });
}

namespace {

// read_file's filling of the columns: the file's measurements (measurement
// k of the file is item k - starts[s] of set s, starts[s] <= k <
// starts[s + 1]) and the columns.
struct ColumnFill {
  const report::MeasurementFile& file;
  ReadResult& result;
  std::vector<std::size_t> starts;
};

// The set and the index in it of measurement k of the file (k below the
// file's count).
std::pair<std::size_t, std::size_t> measurement_at(const ColumnFill& fill, std::size_t k) {
  const auto above = std::upper_bound(fill.starts.begin(), fill.starts.end(), k);
  const auto set = static_cast<std::size_t>(above - fill.starts.begin()) - 1;
  return {set, k - fill.starts[set]};
}

// Measurements first to last of the file into the columns, in one pass: the
// values as read and the reflection coefficient as the program forms it of
// them (its polar_to_complex of the single values, as compute_report's
// reflection_coefficients). The index of the first the arithmetic refuses
// (NaN in gamma_s), or the count of the file's measurements.
std::size_t fill_range(const ColumnFill& fill, std::size_t first, std::size_t last) {
  ReadResult& result = fill.result;
  const std::vector<report::MeasurementSet>& sets = fill.file.frequencies;
  std::size_t refused_at = result.mag.size();
  auto [set, item] = measurement_at(fill, first);
  for (std::size_t k = first; k < last; ++k, ++item) {
    while (item >= sets[set].items.size()) {
      ++set;
      item = 0;
    }
    const report::Measurement& m = sets[set].items[item];
    result.mag[k] = to_double(m.mag);
    result.ang_deg[k] = to_double(m.ang);
    result.nf_db[k] = to_double(m.Nfdb);
    result.line[k] = m.line;
    if (result.has_frequencies) result.freq_hz[k] = sets[set].freq_hz;
    try {
      result.gamma_s[k] = to_cplx(polar_to_complex(m.mag, m.ang, kRAD));
    } catch (const RunFailure&) {
      result.gamma_s[k] = Cplx(kNaN, kNaN);
      refused_at = std::min(refused_at, k);
    }
  }
  return refused_at;
}

// Every measurement of the file into result's columns, shared among threads
// for a long file; the index of the first whose reflection coefficient is
// refused, or the count.
std::size_t fill_columns(ColumnFill& fill) {
  ReadResult& result = fill.result;
  fill.starts.assign(1, 0);
  for (const report::MeasurementSet& set : fill.file.frequencies) {
    fill.starts.push_back(fill.starts.back() + set.items.size());
  }
  const std::size_t n = fill.starts.back();
  result.mag.resize(n);
  result.ang_deg.resize(n);
  result.nf_db.resize(n);
  result.gamma_s.resize(n);
  result.line.resize(n);
  if (result.has_frequencies) result.freq_hz.resize(n);
  // The first refused of each block of kPolarPerTake.
  std::vector<std::size_t> refused((n + kPolarPerTake - 1) / kPolarPerTake, n);
  report::for_each_block(n, kPolarPerTake, [&](std::size_t first, std::size_t last) {
    refused[first / kPolarPerTake] = fill_range(fill, first, last);
  });
  return refused.empty() ? n : *std::min_element(refused.begin(), refused.end());
}

}  // namespace

ReadResult read_file(const std::string& path) {
  ReadResult result;
  // Every message names the file as it was given, shown as noisefit-report
  // shows names in its messages (control characters and bytes that are not
  // UTF-8 escaped).
  const auto refuse = [&](Failure failure, int error_number, const std::string& message) {
    ReadResult refusal;
    refusal.failure = failure;
    refusal.error_number = error_number;
    refusal.reason = report::shown_in_message(message);
    return refusal;
  };
  const auto refuse_file = [&](Failure failure, int error_number, const std::string& what) {
    return refuse(failure, error_number, path + ": " + what);
  };
  if (path.find('\0') != std::string::npos) {
    return refuse_file(Failure::bad_input, 0, "the file name holds a NUL byte");
  }
  // noisefit-report's reader opens and checks the file (a regular file,
  // looked at before it is opened, so that a FIFO never blocks) and gives
  // its refusals; what the file is tells the errno of an unopenable one.
  // "-" is a file of that name here, not standard input.
  const report::InputCheck check = report::check_input_file(path);
  report::MeasurementFile file;
  report::InputError error =
      report::read_measurement_file(path == "-" ? "./-" : path.c_str(), file);
  if (error && check.error != 0) {
    return refuse(Failure::unreadable, check.error, error.message);
  }
  if (error && check.kind == report::FileKind::directory) {
    return refuse(Failure::unreadable, EISDIR, error.message);
  }
  if (!error) {
    // A sweep's measurements come grouped by frequency, in increasing
    // frequency; a file without an option line is one set with no frequency.
    result.has_frequencies = file.layout.has_option_line;
    if (file.layout.raw != report::RawKind::none) {
      const bool hot_cold = file.layout.raw == report::RawKind::hot_cold;
      result.raw_layout = hot_cold ? "HOTCOLD" : "Y";
      if (hot_cold) result.power_unit = file.layout.powers_in_watts ? "W" : "DBM";
      for (const report::MeasurementSet& set : file.frequencies) {
        for (const report::RawReading& r : set.raw) {
          result.raw.push_back({set.freq_hz, r.state, r.y_db, hot_cold ? r.p_hot : kNaN,
                                hot_cold ? r.p_cold : kNaN, r.line});
        }
      }
    }
    ColumnFill fill{file, result, {}};
    const std::size_t n = fill_columns(fill);
    if (n < result.mag.size()) {
      // The first measurement whose reflection coefficient the program's
      // arithmetic refuses, with the refusal's words.
      const auto [set, item] = measurement_at(fill, n);
      const report::Measurement& m = file.frequencies[set].items[item];
      try {
        (void)polar_to_complex(m.mag, m.ang, kRAD);
      } catch (const RunFailure& failure) {
        error =
            report::refused(path + ": line " + std::to_string(m.line) +
                            ": the reflection coefficient of measurement " + std::to_string(n + 1) +
                            " cannot be formed: " + failure_text(failure));
      }
    }
  }
  if (error) return refuse(Failure::bad_input, 0, error.message);
  return result;
}

}  // namespace nf::python
