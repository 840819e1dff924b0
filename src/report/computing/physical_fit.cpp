// The physical fit: the free fit, then a bounded Levenberg-Marquardt fit in
// the reflection form of the physical region.
#include "report/computing/physical_fit.h"

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

#include "report/computing/noise_forms.h"
#include "report/computing/physical_check_text.h"
#include "report/computing/small_qr.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

constexpr double kFloorK = 1e-12;
constexpr int kMaxIterations = 500;
constexpr double kLargestDamping = 1e20;
constexpr double kStationary = 1e-9;     // |cosine| of the residual with every free column
constexpr double kTinyDecrease = 1e-15;  // a relative decrease of the sum below this is none
const double kDbPerNeper = 10.0 / std::log(10.0);

// The bounded variables: x = (t, K, u, v).
enum { kT = 0, kK = 1, kU = 2, kV = 3 };

// One used measurement in the reflection form: its source reflection
// coefficient and 1 / (1 - |Gs|^2).
struct ReflectionRow {
  CDouble gs;
  double inverse_loss = 0.0;
  double nf_db = 0.0;
};

NoiseParameters admittance_of(const double x[kUnknowns]) {
  const CDouble gopt(x[kU], x[kV]);
  const CDouble yopt = admittance_from_reflection(gopt);
  NoiseParameters p;
  p.fmin = 1.0 + x[kT] * x[kK] * (1.0 - std::norm(gopt));
  p.rn = x[kK] * std::norm(1.0 + gopt) / 4.0;
  p.g_opt = yopt.real();
  p.b_opt = yopt.imag();
  return p;
}

double noise_factor(const double x[kUnknowns], const ReflectionRow& row) {
  const CDouble gopt(x[kU], x[kV]);
  return 1.0 +
         x[kK] * (x[kT] * (1.0 - std::norm(gopt)) + std::norm(row.gs - gopt) * row.inverse_loss);
}

double sum_of_squares(const double x[kUnknowns], const std::vector<ReflectionRow>& rows) {
  double sum = 0.0;
  for (const ReflectionRow& row : rows) {
    const double e = row.nf_db - db_from_factor(noise_factor(x, row));
    sum += e * e;
  }
  return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

// Puts x into the region: t in [0, 1], K at or above its floor, |Gopt| at
// most kRimMagnitude.
void project(double x[kUnknowns]) {
  x[kT] = std::fmin(std::fmax(x[kT], 0.0), 1.0);
  x[kK] = std::fmax(x[kK], kFloorK);
  const double rho = std::hypot(x[kU], x[kV]);
  if (rho > kRimMagnitude) {
    x[kU] *= kRimMagnitude / rho;
    x[kV] *= kRimMagnitude / rho;
  }
}

struct BoundedFit {
  bool ok = false;
  double x[kUnknowns] = {};
  double sum = std::numeric_limits<double>::infinity();
  int iterations = 0;
};

// The directions the next step may take: the free variables, with the
// tangent of the rim in place of u and v when |Gopt| is held there.
struct FreeDirections {
  int count = 0;
  double basis[kUnknowns][kUnknowns] = {};  // basis[d] is direction d in x
};

FreeDirections free_directions(const double x[kUnknowns], const double descent[kUnknowns]) {
  FreeDirections free;
  const auto add = [&free](double t, double k, double u, double v) {
    double* d = free.basis[free.count++];
    d[kT] = t;
    d[kK] = k;
    d[kU] = u;
    d[kV] = v;
  };
  const bool t_held = (x[kT] <= 0.0 && descent[kT] <= 0.0) || (x[kT] >= 1.0 && descent[kT] >= 0.0);
  if (!t_held) add(1.0, 0.0, 0.0, 0.0);
  if (!(x[kK] <= kFloorK && descent[kK] <= 0.0)) add(0.0, 1.0, 0.0, 0.0);
  const double rho = std::hypot(x[kU], x[kV]);
  const bool at_rim = rho >= kRimMagnitude * (1.0 - 1e-15);
  if (at_rim && descent[kU] * x[kU] + descent[kV] * x[kV] >= 0.0) {
    add(0.0, 0.0, -x[kV] / rho, x[kU] / rho);
  } else {
    add(0.0, 0.0, 1.0, 0.0);
    add(0.0, 0.0, 0.0, 1.0);
  }
  return free;
}

// The derivatives of the modelled noise figures (dB) at x in the rows of
// jacobian, the residuals, and the descent direction J^T e.
void derivatives_at(const double x[kUnknowns], const std::vector<ReflectionRow>& rows,
                    double (*jacobian)[kUnknowns], std::vector<double>& residual,
                    double descent[kUnknowns]) {
  const int m = static_cast<int>(rows.size());
  const double t = x[kT];
  const double k = x[kK];
  const CDouble gopt(x[kU], x[kV]);
  const double inside = 1.0 - std::norm(gopt);
  for (int i = 0; i < m; ++i) {
    const ReflectionRow& row = rows[static_cast<std::size_t>(i)];
    const CDouble d = row.gs - gopt;
    const double f = noise_factor(x, row);
    const double w = kDbPerNeper / f;
    double* a = jacobian[i];
    a[kT] = w * k * inside;
    a[kK] = w * (t * inside + std::norm(d) * row.inverse_loss);
    a[kU] = w * k * (-2.0 * t * gopt.real() - 2.0 * d.real() * row.inverse_loss);
    a[kV] = w * k * (-2.0 * t * gopt.imag() - 2.0 * d.imag() * row.inverse_loss);
    residual[static_cast<std::size_t>(i)] = row.nf_db - db_from_factor(f);
    for (int j = 0; j < kUnknowns; ++j) descent[j] += a[j] * residual[static_cast<std::size_t>(i)];
  }
}

// The columns of the free directions in reduced and the directions kept in
// directions; one that vanishes (t with K at its floor, say) is left out of
// this step. Gives the number of columns.
int free_columns(const FreeDirections& free, const double (*jacobian)[kUnknowns], int m,
                 double (*reduced)[kUnknowns], double directions[kUnknowns][kUnknowns]) {
  int columns = 0;
  for (int d = 0; d < free.count; ++d) {
    double squares = 0.0;
    for (int i = 0; i < m; ++i) {
      double v = 0.0;
      for (int j = 0; j < kUnknowns; ++j) v += jacobian[i][j] * free.basis[d][j];
      reduced[i][columns] = v;
      squares += v * v;
    }
    if (!(squares > 0.0) || !std::isfinite(squares)) continue;
    for (int j = 0; j < kUnknowns; ++j) directions[columns][j] = free.basis[d][j];
    ++columns;
  }
  return columns;
}

// Stationary: the residual is orthogonal to every free column (or zero).
bool stationary_at(const double (*reduced)[kUnknowns], const std::vector<double>& residual, int m,
                   int columns) {
  double residual_norm = 0.0;
  for (int i = 0; i < m; ++i)
    residual_norm += residual[static_cast<std::size_t>(i)] * residual[static_cast<std::size_t>(i)];
  residual_norm = std::sqrt(residual_norm);
  if (!(residual_norm > 0.0)) return true;
  bool stationary = true;
  for (int c = 0; c < columns; ++c) {
    double dot = 0.0;
    double squares = 0.0;
    for (int i = 0; i < m; ++i) {
      dot += reduced[i][c] * residual[static_cast<std::size_t>(i)];
      squares += reduced[i][c] * reduced[i][c];
    }
    if (!(std::fabs(dot) <= kStationary * std::sqrt(squares) * residual_norm)) stationary = false;
  }
  return stationary;
}

// The damped steps from fit.x along the factored free columns, the damping
// rising by 4 until one lowers the sum (taken into fit, the damping then
// falling by 4); false when none up to the largest damping does. negligible
// when the decrease taken is below kTinyDecrease of the sum.
bool damped_step(const SmallQr& qr, int columns, const double directions[kUnknowns][kUnknowns],
                 const std::vector<ReflectionRow>& rows, BoundedFit& fit, double& damping,
                 bool& negligible) {
  while (damping <= kLargestDamping) {
    // min |R w - Q^T e|^2 + damping |w|^2 in the scaled variables w.
    double stacked[2 * kUnknowns][kUnknowns] = {};
    double stacked_rhs[2 * kUnknowns] = {};
    for (int r = 0; r < columns; ++r) {
      for (int c = r; c < columns; ++c) stacked[r][c] = qr.r[r][c];
      stacked_rhs[r] = qr.qt_rhs[r];
      stacked[columns + r][r] = std::sqrt(damping);
    }
    const SmallQr lm = factor_scaled(stacked, stacked_rhs, 2 * columns, columns);
    double w[kUnknowns];
    if (!solve_factored(lm, w)) {
      damping *= 4.0;
      continue;
    }
    double trial[kUnknowns];
    for (int j = 0; j < kUnknowns; ++j) trial[j] = fit.x[j];
    for (int c = 0; c < columns; ++c) {
      const double step = w[c] / qr.column_scale[c];
      for (int j = 0; j < kUnknowns; ++j) trial[j] += step * directions[c][j];
    }
    project(trial);
    const double trial_sum = sum_of_squares(trial, rows);
    if (trial_sum < fit.sum) {
      negligible = fit.sum - trial_sum <= kTinyDecrease * fit.sum;
      for (int j = 0; j < kUnknowns; ++j) fit.x[j] = trial[j];
      fit.sum = trial_sum;
      damping = std::fmax(damping / 4.0, 1e-12);
      return true;
    }
    damping *= 4.0;
  }
  return false;
}

// Levenberg-Marquardt on the dB residuals with the bounds held by an active
// set: a variable at a bound that the descent direction pushes out stays
// there for the step (on the rim, Gopt moves along it), every trial point is
// projected into the region, and a trial is taken when it lowers the sum
// (the damping then falls by 4) or refused (the damping rises by 4). Stops
// at a stationary point (the residual orthogonal to every free direction to
// 1e-9), when no damping up to 1e20 lowers the sum, or when a step lowers it
// by less than 1e-15 of itself.
BoundedFit fit_bounded(const std::vector<ReflectionRow>& rows, const double start[kUnknowns]) {
  BoundedFit fit;
  for (int j = 0; j < kUnknowns; ++j) fit.x[j] = start[j];
  project(fit.x);
  fit.sum = sum_of_squares(fit.x, rows);
  if (!std::isfinite(fit.sum)) return fit;
  const int m = static_cast<int>(rows.size());
  const auto jacobian_storage = std::make_unique<double[][kUnknowns]>(static_cast<std::size_t>(m));
  const auto reduced_storage = std::make_unique<double[][kUnknowns]>(static_cast<std::size_t>(m));
  std::vector<double> residual(static_cast<std::size_t>(m));
  double(*jacobian)[kUnknowns] = jacobian_storage.get();
  double(*reduced)[kUnknowns] = reduced_storage.get();
  double damping = 1e-3;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    double descent[kUnknowns] = {};
    derivatives_at(fit.x, rows, jacobian, residual, descent);
    const FreeDirections free = free_directions(fit.x, descent);
    double directions[kUnknowns][kUnknowns];
    const int columns = free_columns(free, jacobian, m, reduced, directions);
    if (columns == 0) break;
    if (stationary_at(reduced, residual, m, columns)) break;
    std::vector<double> rhs = residual;
    const SmallQr qr = factor_scaled(reduced, rhs.data(), m, columns);
    if (qr.column_scale[columns - 1] == 0.0) break;
    bool negligible = false;
    if (!damped_step(qr, columns, directions, rows, fit, damping, negligible)) break;
    fit.iterations = iteration + 1;
    if (negligible) break;
  }
  fit.ok = std::isfinite(fit.sum);
  return fit;
}

// The bounded variables of admittance-form parameters, put into the region.
void bounded_start(const NoiseParameters& p, double x[kUnknowns]) {
  const CDouble yopt(p.g_opt, p.b_opt);
  CDouble gopt = reflection_from_admittance(yopt);
  if (!std::isfinite(gopt.real()) || !std::isfinite(gopt.imag())) gopt = 0.0;
  const double rho = std::abs(gopt);
  if (rho > kRimMagnitude) gopt *= kRimMagnitude / rho;
  double k = 4.0 * p.rn / std::norm(1.0 + gopt);
  if (!(k > kFloorK) || !std::isfinite(k)) k = 0.4;
  const double room = k * (1.0 - std::norm(gopt));
  double t = (p.fmin - 1.0) / room;
  if (!std::isfinite(t)) t = 0.5;
  x[kT] = t;
  x[kK] = k;
  x[kU] = gopt.real();
  x[kV] = gopt.imag();
  project(x);
}

PhysicalCheck check_of(const NoiseParameters& p) {
  const CDouble yopt(p.g_opt, p.b_opt);
  return check_physical(p.fmin, p.rn, reflection_from_admittance(yopt));
}

double admittance_sum(const NoiseParameters& p, std::span<const SourcePoint> points,
                      const bool* used) {
  double sum = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!used[i]) continue;
    const double modelled = model_noise_figure_db(p, points[i].g, points[i].b);
    if (!std::isfinite(modelled)) return std::numeric_limits<double>::infinity();
    const double e = points[i].nf_db - modelled;
    sum += e * e;
  }
  return sum;
}

// The rows of the used points (used[i] set for each); gives the index in
// rows of the quietest measured source.
int used_rows(std::span<const SourcePoint> points, std::span<const bool> use, bool* used,
              std::vector<ReflectionRow>& rows) {
  const int count = static_cast<int>(points.size());
  rows.reserve(points.size());
  int quietest = -1;
  for (int i = 0; i < count; ++i) {
    const SourcePoint& s = points[static_cast<std::size_t>(i)];
    used[i] = use.empty() || use[static_cast<std::size_t>(i)];
    if (!used[i]) continue;
    ReflectionRow& row = rows.emplace_back();
    row.gs = source_gamma(s);
    row.inverse_loss = 1.0 / (1.0 - std::norm(row.gs));
    row.nf_db = s.nf_db;
    if (quietest < 0 || s.nf_db < rows[static_cast<std::size_t>(quietest)].nf_db) {
      quietest = static_cast<int>(rows.size()) - 1;
    }
  }
  return quietest;
}

// The best of the bounded fits from three starts: the free fit put into the
// region, the quietest measured source and the centre of the chart.
BoundedFit best_bounded_fit(const std::vector<ReflectionRow>& rows, const NoiseParameters& free,
                            const ReflectionRow& q) {
  double starts[3][kUnknowns];
  bounded_start(free, starts[0]);
  const double k_start = starts[0][kK];
  const double q_room = k_start * (1.0 - std::norm(q.gs));
  const double q_fmin = factor_from_db(q.nf_db);
  const double at_quietest[kUnknowns] = {(q_fmin - 1.0) / q_room, k_start, q.gs.real(),
                                         q.gs.imag()};
  const double at_centre[kUnknowns] = {0.5, k_start, 0.0, 0.0};
  for (int j = 0; j < kUnknowns; ++j) {
    starts[1][j] = at_quietest[j];
    starts[2][j] = at_centre[j];
  }
  BoundedFit best;
  for (const auto& start : starts) {
    const BoundedFit fit = fit_bounded(rows, start);
    if (fit.ok && fit.sum < best.sum) best = fit;
  }
  return best;
}

// The bounded fit's parameters, boundary and held variables in result, and
// their check. On the face Fmin - 1 = 4N the check's own form of N (from
// GAopt) and the admittance form r gopt can each differ from the face in the
// last bits: fmin is then moved down until both hold.
void take_bounded(const BoundedFit& best, PhysicalFit& result) {
  result.outcome = FitOutcome::converged;
  result.constrained = true;
  result.parameters = admittance_of(best.x);
  result.boundary = best.x[kT] >= 1.0   ? PhysicalBoundary::noise_bound
                    : best.x[kT] <= 0.0 ? PhysicalBoundary::fmin_one
                                        : PhysicalBoundary::none;
  result.r_at_floor = best.x[kK] <= kFloorK;
  result.gamma_opt_at_floor = std::hypot(best.x[kU], best.x[kV]) >= kRimMagnitude * (1.0 - 1e-15);
  result.check = check_of(result.parameters);
  const auto inside = [&result] {
    const NoiseParameters& p = result.parameters;
    return result.check.bound_ok && p.fmin - 1.0 <= 4.0 * p.rn * p.g_opt;
  };
  for (int nudge = 0; nudge < 8 && !inside(); ++nudge) {
    result.parameters.fmin = std::nextafter(result.parameters.fmin, 0.0);
    result.check = check_of(result.parameters);
  }
}

// What was constrained and where the constrained fit lies.
std::string constrained_note(const PhysicalFit& result) {
  std::string note = result.free_fit.outcome == FitOutcome::converged
                         ? "the free fit lies outside the physical region (" +
                               failed_condition_names(result.free_check) + " fails)"
                         : std::string("the free fit did not converge");
  switch (result.boundary) {
    case PhysicalBoundary::noise_bound:
      note += "; fitted on the boundary Fmin - 1 = 4N";
      break;
    case PhysicalBoundary::fmin_one:
      note += "; fitted on the boundary Fmin = 1";
      break;
    case PhysicalBoundary::none:
      note += result.gamma_opt_at_floor || result.r_at_floor
                  ? "; fitted within the physical region"
                  : "; fitted inside the physical region";
      break;
  }
  if (result.r_at_floor) note += " with r held at 0";
  if (result.gamma_opt_at_floor) note += " with |GAopt| held at its largest, 1 - 1e-6";
  return note;
}

}  // namespace

PhysicalFit fit_physical(std::span<const SourcePoint> points, std::span<const bool> use) {
  PhysicalFit result;
  if (!use.empty() && use.size() < points.size()) return result;
  const std::unique_ptr<bool[]> used_storage = std::make_unique<bool[]>(points.size());
  bool* used = used_storage.get();
  std::vector<ReflectionRow> rows;
  const int quietest = used_rows(points, use, used, rows);
  result.free_fit = fit_selected(points, std::span<const bool>(used, points.size()));
  result.outcome = result.free_fit.outcome;
  // A pattern that does not determine the parameters stays refused.
  if (result.free_fit.outcome == FitOutcome::singular) return result;
  const NoiseParameters& free = result.free_fit.parameters;
  if (result.free_fit.outcome == FitOutcome::converged) {
    result.free_check = check_of(free);
    result.free_sum_db2 = admittance_sum(free, points, used);
    if (result.free_check.violations() == 0) {
      result.parameters = free;
      result.check = result.free_check;
      result.sum_db2 = result.free_sum_db2;
      result.iterations = result.free_fit.iterations;
      return result;
    }
  }
  const BoundedFit best = best_bounded_fit(rows, free, rows[static_cast<std::size_t>(quietest)]);
  if (!best.ok) {
    result.outcome = FitOutcome::no_convergence;
    return result;
  }
  take_bounded(best, result);
  result.sum_db2 = admittance_sum(result.parameters, points, used);
  result.iterations = best.iterations;
  result.note = constrained_note(result);
  return result;
}

}  // namespace nf::report
