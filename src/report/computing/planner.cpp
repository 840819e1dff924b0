// The planner: candidate grid, D-optimal start, the usual patterns and the
// exchanges that lower the criterion (planner.h).
#include "report/computing/planner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "report/reading/template_point.h"
#include "report/vocabulary/matrix4.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;
struct InfoRow {
  double v[kUnknowns] = {};
};
using Matrix = Matrix4;
using Variances = std::array<double, kUnknowns>;

constexpr double kRegularisation = 1e-6;
constexpr double kExchangeGain = 1e-9;
constexpr int kMaxExchanges = 500;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The candidates' derivative rows (in the scaled parameters) and effective
// variances.
struct Rows {
  std::vector<InfoRow> j;
  std::vector<double> variance;
  std::vector<char> usable;
  double scale[kUnknowns] = {1.0, 1.0, 1.0, 1.0};
};

// The row and variance of a point; false where the model is not defined
// (on or outside the unit circle, or a noise factor that is not positive).
bool point_row(const NoiseParameters& p, CDouble gamma, const MeasurementUncertainty& sigma,
               const double scale[kUnknowns], InfoRow& row, double& variance) {
  if (!(std::abs(gamma) < 1.0)) return false;
  const SourcePoint s = source_point(gamma, 0.0);
  double gradient[kUnknowns];
  if (!noise_figure_gradient(p, s.g, s.b, gradient)) return false;
  variance = effective_variance(p, s.g, s.b, sigma.sigma_nf_db, sigma.sigma_gamma);
  if (!(variance > 0.0) || !std::isfinite(variance)) return false;
  for (int i = 0; i < kUnknowns; ++i) row.v[i] = gradient[i] / scale[i];
  return true;
}

void append_row(const NoiseParameters& p, CDouble gamma, const MeasurementUncertainty& sigma,
                Rows& rows) {
  InfoRow row;
  double variance = 0.0;
  const bool usable = point_row(p, gamma, sigma, rows.scale, row, variance);
  rows.j.push_back(usable ? row : InfoRow{});
  rows.variance.push_back(usable ? variance : 1.0);
  rows.usable.push_back(usable ? 1 : 0);
}

// The inverse and log-determinant of a symmetric positive definite 4 x 4
// matrix by Cholesky; false when it is not positive definite.
bool spd_inverse(const Matrix& m, Matrix& inverse, double& log_det) {
  double l[kUnknowns][kUnknowns] = {};
  log_det = 0.0;
  for (int j = 0; j < kUnknowns; ++j) {
    double diagonal = m[j][j];
    for (int k = 0; k < j; ++k) diagonal -= l[j][k] * l[j][k];
    if (!(diagonal > 1e-14 * std::fabs(m[j][j])) || !(diagonal > 0.0)) return false;
    l[j][j] = std::sqrt(diagonal);
    log_det += 2.0 * std::log(l[j][j]);
    for (int i = j + 1; i < kUnknowns; ++i) {
      double sum = m[i][j];
      for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      l[i][j] = sum / l[j][j];
    }
  }
  // L^-1 (lower), then M^-1 = L^-T L^-1.
  double li[kUnknowns][kUnknowns] = {};
  for (int c = 0; c < kUnknowns; ++c) {
    for (int i = c; i < kUnknowns; ++i) {
      double sum = i == c ? 1.0 : 0.0;
      for (int k = c; k < i; ++k) sum -= l[i][k] * li[k][c];
      li[i][c] = sum / l[i][i];
    }
  }
  for (int i = 0; i < kUnknowns; ++i) {
    for (int j = 0; j < kUnknowns; ++j) {
      double sum = 0.0;
      for (int k = std::max(i, j); k < kUnknowns; ++k) sum += li[k][i] * li[k][j];
      inverse[i][j] = sum;
    }
  }
  return true;
}

// The sums of a design: a = sum j j^T and b = sum v j j^T, so that the
// unweighted fit's covariance is a^-1 b a^-1 (the fit's sandwich form).
struct Sums {
  Matrix a = {};
  Matrix b = {};
};

void add_point(Sums& s, const InfoRow& row, double variance, double sign) {
  for (int i = 0; i < kUnknowns; ++i) {
    for (int k = 0; k < kUnknowns; ++k) {
      const double product = sign * row.v[i] * row.v[k];
      s.a[i][k] += product;
      s.b[i][k] += variance * product;
    }
  }
}

Sums sums_of(const Rows& rows, const std::vector<int>& design) {
  Sums s;
  for (int c : design) {
    const auto i = static_cast<std::size_t>(c);
    add_point(s, rows.j[i], rows.variance[i], 1.0);
  }
  return s;
}

// The variances of the shown parameters, t_k^T C t_k with t_k the (scaled)
// derivative rows of the shown parameters and C = a^-1 b a^-1; false when
// the design is singular.
bool shown_variances(const Sums& s, const Matrix& t, Variances& variance) {
  Matrix inverse;
  double log_det = 0.0;
  if (!spd_inverse(s.a, inverse, log_det)) return false;
  const Matrix left = product(inverse, s.b);  // a^-1 b
  for (int q = 0; q < kUnknowns; ++q) {
    // u = a^-1 t_q, then t_q^T a^-1 b a^-1 t_q = (left^T t_q) . u.
    const Vector4 u = multiply(inverse, t[q]);
    const Vector4 w = multiply_transposed(left, t[q]);
    variance[static_cast<std::size_t>(q)] = dot(w, u);
  }
  return true;
}

// The criterion in variances: the largest ratio to the reference over the
// parameters whose reference is positive; infinity for a singular design.
double worst_of(const Variances& variance, const Variances& reference) {
  double worst = 0.0;
  for (std::size_t k = 0; k < kUnknowns; ++k) {
    if (!(reference[k] > 0.0)) continue;
    if (!std::isfinite(variance[k])) return kInfinity;
    worst = std::fmax(worst, variance[k] / reference[k]);
  }
  return worst;
}

double design_worst(const Rows& rows, const std::vector<int>& design, const Matrix& t,
                    const Variances& reference) {
  Variances variance;
  if (!shown_variances(sums_of(rows, design), t, variance)) return kInfinity;
  return worst_of(variance, reference);
}

// The best exchange of one slot of a design whose points share one
// variance v: with A the sum less the slot's point, every trial sum is
// A + j j^T, whose inverse is A^-1 - (A^-1 j)(A^-1 j)^T / (1 + j^T A^-1 j)
// (Sherman-Morrison), so each trial costs a few dozen operations. False
// when A is singular (the caller then tries the slot the long way).
bool best_of_slot_fast(const Rows& rows, const std::vector<char>& in_design, const Sums& without,
                       const Matrix& t, const Variances& reference, double& best_worst,
                       int& best_free, StopPoll& poll) {
  Matrix inverse;
  double log_det = 0.0;
  if (!spd_inverse(without.a, inverse, log_det)) return false;
  const double v = rows.variance.front();
  Vector4 at[kUnknowns];   // A^-1 t_q
  double base[kUnknowns];  // t_q^T A^-1 t_q
  for (int q = 0; q < kUnknowns; ++q) {
    at[q] = multiply(inverse, t[q]);
    base[q] = dot(t[q], at[q].v);
  }
  for (std::size_t c = 0; c < rows.j.size(); ++c) {
    if (!rows.usable[c] || in_design[c]) continue;
    if (poll.due()) return true;
    const InfoRow& j = rows.j[c];
    const double d = dot(j.v, multiply(inverse, j.v).v);
    double worst = 0.0;
    for (std::size_t q = 0; q < kUnknowns; ++q) {
      if (!(reference[q] > 0.0)) continue;
      const double tu = dot(at[q].v, j.v);
      worst = std::fmax(worst, v * (base[q] - tu * tu / (1.0 + d)) / reference[q]);
    }
    if (worst < best_worst) {
      best_worst = worst;
      best_free = static_cast<int>(c);
    }
  }
  return true;
}

void best_of_slot(const Rows& rows, const std::vector<char>& in_design, const Sums& without,
                  const Matrix& t, const Variances& reference, double& best_worst, int& best_free,
                  StopPoll& poll) {
  for (std::size_t c = 0; c < rows.j.size(); ++c) {
    if (!rows.usable[c] || in_design[c]) continue;
    if (poll.due()) return;
    Sums trial = without;
    add_point(trial, rows.j[c], rows.variance[c], 1.0);
    Variances variance;
    if (!shown_variances(trial, t, variance)) continue;
    const double worst = worst_of(variance, reference);
    if (worst < best_worst) {
      best_worst = worst;
      best_free = static_cast<int>(c);
    }
  }
}

// Single exchanges that lower the criterion, the best one each time, until
// none lowers it by more than kExchangeGain; returns the criterion reached
// (in variances).
double balance(const Rows& rows, bool one_variance, const Matrix& t, const Variances& reference,
               std::vector<int>& design, int& exchanges, StopPoll& poll) {
  std::vector<char> in_design(rows.j.size(), 0);
  for (int c : design) in_design[static_cast<std::size_t>(c)] = 1;
  double worst = design_worst(rows, design, t, reference);
  while (exchanges < kMaxExchanges && !poll.stopped) {
    const Sums all = sums_of(rows, design);
    double best_worst = worst * (1.0 - kExchangeGain);
    std::size_t best_slot = 0;
    int best_free = -1;
    for (std::size_t slot = 0; slot < design.size() && !poll.stopped; ++slot) {
      const auto out = static_cast<std::size_t>(design[slot]);
      Sums without = all;
      add_point(without, rows.j[out], rows.variance[out], -1.0);
      int slot_free = -1;
      if (!one_variance ||
          !best_of_slot_fast(rows, in_design, without, t, reference, best_worst, slot_free, poll)) {
        best_of_slot(rows, in_design, without, t, reference, best_worst, slot_free, poll);
      }
      if (slot_free >= 0) {
        best_slot = slot;
        best_free = slot_free;
      }
    }
    if (best_free < 0 || poll.stopped) break;
    in_design[static_cast<std::size_t>(design[best_slot])] = 0;
    in_design[static_cast<std::size_t>(best_free)] = 1;
    design[best_slot] = best_free;
    ++exchanges;
    // The criterion recomputed in full, so that rounding in the updates
    // never accumulates.
    worst = design_worst(rows, design, t, reference);
  }
  return worst;
}

double weighted_quadratic(const Matrix& m, const InfoRow& a, double weight) {
  return quadratic(a.v, m, a.v) * weight;
}

// The information matrix sum j j^T / v of a design.
void information(const Rows& rows, const std::vector<int>& design, Matrix& m) {
  m = Matrix{};
  for (int c : design) {
    const auto i = static_cast<std::size_t>(c);
    for (int a = 0; a < kUnknowns; ++a) {
      for (int b = 0; b < kUnknowns; ++b) {
        m[a][b] += rows.j[i].v[a] * rows.j[i].v[b] / rows.variance[i];
      }
    }
  }
}

// The D-optimal design: the greedy start with Sherman-Morrison updates of
// the inverse, then Fedorov exchanges. False when it is singular.
bool d_optimal(const Rows& rows, int k, Plan& plan, StopPoll& poll) {
  std::vector<char> in_design(rows.j.size(), 0);
  Matrix inverse = {};
  for (int j = 0; j < kUnknowns; ++j) inverse[j][j] = 1.0 / kRegularisation;
  for (int n = 0; n < k; ++n) {
    int best = -1;
    double best_d = -1.0;
    for (std::size_t c = 0; c < rows.j.size(); ++c) {
      if (!rows.usable[c] || in_design[c]) continue;
      if (poll.due()) return false;
      const double d = weighted_quadratic(inverse, rows.j[c], 1.0 / rows.variance[c]);
      if (d > best_d) {
        best_d = d;
        best = static_cast<int>(c);
      }
    }
    plan.chosen.push_back(best);
    const auto b = static_cast<std::size_t>(best);
    in_design[b] = 1;
    const double w = 1.0 / std::sqrt(rows.variance[b]);
    InfoRow u;
    for (int i = 0; i < kUnknowns; ++i) {
      for (int j = 0; j < kUnknowns; ++j) u.v[i] += inverse[i][j] * rows.j[b].v[j] * w;
    }
    for (int i = 0; i < kUnknowns; ++i) {
      for (int j = 0; j < kUnknowns; ++j) inverse[i][j] -= u.v[i] * u.v[j] / (1.0 + best_d);
    }
  }
  Matrix m;
  double log_det = 0.0;
  information(rows, plan.chosen, m);
  if (!spd_inverse(m, inverse, log_det)) return false;

  // Fedorov exchange: swapping chosen i for free j multiplies det M by
  // (1 + d_j)(1 - d_i) + d_ij^2, d the quadratic forms in M^-1.
  std::vector<InfoRow> u(rows.j.size());
  std::vector<double> d(rows.j.size());
  while (plan.exchanges < kMaxExchanges) {
    for (std::size_t c = 0; c < rows.j.size(); ++c) {
      if (!rows.usable[c]) continue;
      const double w = 1.0 / std::sqrt(rows.variance[c]);
      double dc = 0.0;
      for (int i = 0; i < kUnknowns; ++i) {
        double sum = 0.0;
        for (int j = 0; j < kUnknowns; ++j) sum += inverse[i][j] * rows.j[c].v[j] * w;
        u[c].v[i] = sum;
        dc += rows.j[c].v[i] * w * sum;
      }
      d[c] = dc;
    }
    double best_ratio = 1.0 + kExchangeGain;
    std::size_t best_slot = 0;
    int best_free = -1;
    for (std::size_t slot = 0; slot < plan.chosen.size(); ++slot) {
      const auto i = static_cast<std::size_t>(plan.chosen[slot]);
      const double wi = 1.0 / std::sqrt(rows.variance[i]);
      for (std::size_t c = 0; c < rows.j.size(); ++c) {
        if (!rows.usable[c] || in_design[c]) continue;
        if (poll.due()) return false;
        double dij = 0.0;
        for (int q = 0; q < kUnknowns; ++q) dij += rows.j[i].v[q] * wi * u[c].v[q];
        const double ratio = (1.0 + d[c]) * (1.0 - d[i]) + dij * dij;
        if (ratio > best_ratio) {
          best_ratio = ratio;
          best_slot = slot;
          best_free = static_cast<int>(c);
        }
      }
    }
    if (best_free < 0) break;
    in_design[static_cast<std::size_t>(plan.chosen[best_slot])] = 0;
    in_design[static_cast<std::size_t>(best_free)] = 1;
    plan.chosen[best_slot] = best_free;
    ++plan.exchanges;
    information(rows, plan.chosen, m);
    if (!spd_inverse(m, inverse, log_det)) return false;
  }
  return true;
}

// The predicted variances of every usual shape, placed exactly (grid) or on
// the nearest distinct candidates (listed); a shape that is singular or
// cannot be placed gets infinite variances.
std::vector<Variances> usual_variances(const NoiseParameters& p,
                                       std::span<const CDouble> candidates, const Rows& rows,
                                       const PlanRequest& request,
                                       const std::vector<UsualShape>& shapes, const Matrix& t,
                                       StopPoll& poll) {
  std::vector<Variances> all(shapes.size());
  const CandidateCells cells = request.kind == CandidateKind::listed
                                   ? sort_into_cells(candidates, rows.usable)
                                   : CandidateCells{};
  std::vector<char> taken(request.kind == CandidateKind::listed ? candidates.size() : 0, 0);
  for (std::size_t s = 0; s < shapes.size() && !poll.stopped; ++s) {
    all[s].fill(kInfinity);
    const std::vector<CDouble> points = usual_points(shapes[s]);
    Sums sums;
    bool placed = true;
    if (request.kind == CandidateKind::grid) {
      for (const CDouble& gamma : points) {
        if (poll.due()) break;
        InfoRow row;
        double variance = 0.0;
        if (!point_row(p, gamma, request.sigma, rows.scale, row, variance)) {
          placed = false;
          break;
        }
        add_point(sums, row, variance, 1.0);
      }
    } else {
      const std::vector<int> design = nearest_distinct(cells, candidates, points, taken, poll);
      for (int c : design) taken[static_cast<std::size_t>(c)] = 0;
      placed = design.size() == points.size();
      if (placed) sums = sums_of(rows, design);
    }
    Variances variance;
    if (placed && !poll.stopped && shown_variances(sums, t, variance)) all[s] = variance;
  }
  return all;
}

// The index of each point among the candidates (an exactly equal one) or,
// when there is none, of the point appended to `added` and to the rows.
std::vector<int> as_candidates(const NoiseParameters& p, std::span<const CDouble> candidates,
                               const std::vector<CDouble>& points,
                               const MeasurementUncertainty& sigma, Rows& rows,
                               std::vector<CDouble>& added) {
  std::vector<int> design;
  for (const CDouble& point : points) {
    int found = -1;
    for (std::size_t c = 0; c < candidates.size() && found < 0; ++c) {
      if (candidates[c] == point && rows.usable[c]) found = static_cast<int>(c);
    }
    for (std::size_t a = 0; a < added.size() && found < 0; ++a) {
      if (added[a] == point) found = static_cast<int>(candidates.size() + a);
    }
    if (found < 0) {
      found = static_cast<int>(candidates.size() + added.size());
      added.push_back(point);
      append_row(p, point, sigma, rows);
    }
    design.push_back(found);
  }
  return design;
}

CDouble point_of(std::span<const CDouble> candidates, const std::vector<CDouble>& added, int c) {
  const auto i = static_cast<std::size_t>(c);
  return i < candidates.size() ? candidates[i] : added[i - candidates.size()];
}

double component(const ParameterUncertainty& u, int k) {
  const double values[kUnknowns] = {u.nfmin_db, u.rn_ohm, u.gamma_opt_mag, u.gamma_opt_deg};
  return values[k];
}

void set_component(ParameterUncertainty& u, int k, double value) {
  double* fields[kUnknowns] = {&u.nfmin_db, &u.rn_ohm, &u.gamma_opt_mag, &u.gamma_opt_deg};
  *fields[k] = value;
}

}  // namespace

std::vector<CDouble> candidate_grid(double max_gamma, int steps) {
  std::vector<CDouble> grid;
  if (!(max_gamma > 0.0) || steps < 1) return grid;
  const double spacing = max_gamma / steps;
  for (int i = -steps; i <= steps; ++i) {
    for (int j = -steps; j <= steps; ++j) {
      const CDouble gamma(i * spacing, j * spacing);
      if (i * i + j * j <= steps * steps) grid.push_back(written_point(gamma, max_gamma).value);
    }
  }
  // The reach itself; the grid already holds it at multiples of 90 degrees.
  for (int degrees = 10; degrees < 360; degrees += 10) {
    if (degrees % 90 != 0) {
      grid.push_back(written_point(polar_degrees(max_gamma, degrees), max_gamma).value);
    }
  }
  return grid;
}

double criterion_ratio(const Uncertainties& u, const ParameterUncertainty& reference) {
  if (!u.ok) return kInfinity;
  double worst = 0.0;
  for (int k = 0; k < kUnknowns; ++k) {
    const double r = component(reference, k);
    if (!(r > 0.0) || !std::isfinite(r)) continue;
    const double value = component(u.declared, k);
    if (!std::isfinite(value)) return kInfinity;
    worst = std::fmax(worst, value / r);
  }
  return worst;
}

namespace {

// The rows of the candidates, each parameter scaled by its root-mean-square
// derivative over them; false when fewer than k are usable or a scale is not
// a positive finite number (a stop leaves poll.stopped).
bool scaled_candidate_rows(const NoiseParameters& p, std::span<const CDouble> candidates,
                           const MeasurementUncertainty& sigma, int k, StopPoll& poll, Rows& rows) {
  for (const CDouble& gamma : candidates) {
    if (poll.due()) break;
    append_row(p, gamma, sigma, rows);
  }
  if (poll.stopped) return false;
  int usable_count = 0;
  for (char u : rows.usable) usable_count += u;
  if (k < kUnknowns || k > usable_count) return false;

  for (int j = 0; j < kUnknowns; ++j) {
    double sum = 0.0;
    for (std::size_t c = 0; c < rows.j.size(); ++c) sum += rows.j[c].v[j] * rows.j[c].v[j];
    rows.scale[j] = std::sqrt(sum / usable_count);
    if (!(rows.scale[j] > 0.0) || !std::isfinite(rows.scale[j])) return false;
  }
  for (InfoRow& row : rows.j) {
    for (int j = 0; j < kUnknowns; ++j) row.v[j] /= rows.scale[j];
  }
  return true;
}

// The shown parameters' derivatives in the scaled parameters (an angle
// undefined at |Gopt| = 0 left out).
void scaled_shown_derivatives(const NoiseParameters& p, const Rows& rows, Matrix& t) {
  shown_derivatives(p, t);
  for (int i = 0; i < kUnknowns; ++i) {
    for (int j = 0; j < kUnknowns; ++j) {
      t[i][j] = std::isfinite(t[i][j]) ? t[i][j] / rows.scale[j] : 0.0;
    }
  }
}

// The reach of the usual patterns: the requested one, or for listed
// candidates the largest usable magnitude.
double pattern_reach(const PlanRequest& request, std::span<const CDouble> candidates,
                     const Rows& rows) {
  if (request.kind != CandidateKind::listed) return request.reach;
  double reach = 0.0;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (rows.usable[c]) reach = std::fmax(reach, std::abs(candidates[c]));
  }
  return reach;
}

// The smallest variance of each parameter over the usual patterns.
Variances smallest_variances(const std::vector<Variances>& usual) {
  Variances reference;
  reference.fill(kInfinity);
  for (const Variances& v : usual) {
    for (std::size_t q = 0; q < kUnknowns; ++q) reference[q] = std::fmin(reference[q], v[q]);
  }
  return reference;
}

// The index of the usual pattern of the lowest criterion (shapes.size() when
// none is finite); counts the finite ones in plan.usual_count.
std::size_t best_usual(const std::vector<Variances>& usual, const Variances& reference,
                       std::size_t shape_count, Plan& plan) {
  std::size_t best = shape_count;
  double best_worst = kInfinity;
  for (std::size_t s = 0; s < shape_count; ++s) {
    if (!std::isfinite(usual[s][0])) continue;
    ++plan.usual_count;
    const double worst = worst_of(usual[s], reference);
    if (worst < best_worst) {
      best_worst = worst;
      best = s;
    }
  }
  return best;
}

// The candidates of the usual pattern of shape: its points as the template
// writes them (grid candidates, added where missing) or their nearest distinct
// listed candidates.
std::vector<int> usual_design_of(const UsualShape& shape, double reach, const NoiseParameters& p,
                                 std::span<const CDouble> candidates, const PlanRequest& request,
                                 Rows& rows, Plan& plan, StopPoll& poll) {
  const std::vector<CDouble> exact = usual_points(shape);
  if (request.kind == CandidateKind::grid) {
    std::vector<CDouble> written;
    for (const CDouble& gamma : exact) written.push_back(written_point(gamma, reach).value);
    return as_candidates(p, candidates, written, request.sigma, rows, plan.added);
  }
  std::vector<char> taken(candidates.size(), 0);
  return nearest_distinct(sort_into_cells(candidates, rows.usable), candidates, exact, taken, poll);
}

// Balancing, from the D-optimal design and from the best usual pattern: the
// better of the two in design.
void balance_from_both(const Rows& rows, bool one_variance, const Matrix& t,
                       const Variances& reference, const std::vector<int>& usual_design,
                       std::vector<int>& design, Plan& plan, StopPoll& poll) {
  int exchanges = 0;
  const double from_d = balance(rows, one_variance, t, reference, design, exchanges, poll);
  plan.balancing_exchanges = exchanges;
  std::vector<int> from_usual_design = usual_design;
  exchanges = 0;
  const double from_usual =
      balance(rows, one_variance, t, reference, from_usual_design, exchanges, poll);
  if (poll.stopped) return;
  if (from_usual < from_d) {
    design = from_usual_design;
    plan.balancing_exchanges = exchanges;
    plan.started_from_usual = true;
  }
}

// The claims, from the assessments of the points as they are: the
// reference (never above the best usual pattern's own), the criteria,
// and the best usual pattern in place of a plan that does not beat it.
void settle_claims(const Variances& reference, bool has_usual, const std::vector<int>& usual_design,
                   Plan& plan) {
  for (int q = 0; q < kUnknowns; ++q) {
    double r = std::sqrt(reference[static_cast<std::size_t>(q)]);
    if (plan.usual.diagnosis.predicted.ok) {
      r = std::fmin(r, component(plan.usual.diagnosis.predicted.declared, q));
    }
    set_component(plan.reference, q, std::isfinite(r) ? r : 0.0);
  }
  plan.ratio_to_usual = criterion_ratio(plan.diagnosis.predicted, plan.reference);
  if (!has_usual) return;
  plan.usual.ratio = criterion_ratio(plan.usual.diagnosis.predicted, plan.reference);
  if (!(plan.ratio_to_usual <= plan.usual.ratio)) {
    plan.chosen = usual_design;
    plan.points = plan.usual.points;
    plan.diagnosis = plan.usual.diagnosis;
    plan.ratio_to_usual = plan.usual.ratio;
    plan.started_from_usual = true;
    plan.balancing_exchanges = 0;
  }
  plan.is_usual = plan.points == plan.usual.points;
}

// The log-determinant of the chosen design's information matrix in the
// unscaled parameters; plan.ok when it and the prediction exist.
void settle_log_det(const Rows& rows, Plan& plan) {
  Matrix m;
  Matrix inverse;
  double log_det = 0.0;
  information(rows, plan.chosen, m);
  if (!spd_inverse(m, inverse, log_det) || !plan.diagnosis.predicted.ok) return;
  for (int j = 0; j < kUnknowns; ++j) log_det += 2.0 * std::log(rows.scale[j]);
  plan.log_det = log_det;
  plan.ok = true;
}

Plan& stopped(Plan& plan) {
  plan.stopped = true;
  return plan;
}

}  // namespace

Plan plan_points(const ShownParameters& device, std::span<const CDouble> candidates,
                 const PlanRequest& request) {
  Plan plan;
  StopPoll poll{request.stop};
  const int k = request.points;
  const NoiseParameters p = noise_parameters_of_shown(device);
  Rows rows;
  if (!scaled_candidate_rows(p, candidates, request.sigma, k, poll, rows)) {
    return poll.stopped ? stopped(plan) : plan;
  }
  const bool d_ok = d_optimal(rows, k, plan, poll);
  if (poll.stopped) return stopped(plan);
  if (!d_ok) return plan;

  Matrix t;
  scaled_shown_derivatives(p, rows, t);
  const double reach = pattern_reach(request, candidates, rows);
  const std::vector<UsualShape> shapes = usual_shapes(k, reach);
  const std::vector<Variances> usual =
      usual_variances(p, candidates, rows, request, shapes, t, poll);
  if (poll.stopped) return stopped(plan);
  const Variances reference = smallest_variances(usual);
  const std::size_t best = best_usual(usual, reference, shapes.size(), plan);
  const bool has_usual = best < shapes.size();

  std::vector<int> design = plan.chosen;
  std::vector<int> usual_design;
  if (has_usual) {
    plan.usual.shape = shapes[best];
    usual_design = usual_design_of(shapes[best], reach, p, candidates, request, rows, plan, poll);
    for (int c : usual_design) plan.usual.points.push_back(point_of(candidates, plan.added, c));
    plan.usual.diagnosis = assess_pattern(device, plan.usual.points, request.sigma);
    const bool one_variance = request.sigma.sigma_gamma == 0.0;
    balance_from_both(rows, one_variance, t, reference, usual_design, design, plan, poll);
  }
  if (poll.stopped) return stopped(plan);
  plan.chosen = design;
  for (int c : plan.chosen) plan.points.push_back(point_of(candidates, plan.added, c));
  plan.diagnosis = assess_pattern(device, plan.points, request.sigma);
  settle_claims(reference, has_usual, usual_design, plan);
  settle_log_det(rows, plan);
  return plan;
}

PatternDiagnosis assess_pattern(const ShownParameters& device, std::span<const CDouble> pattern,
                                const MeasurementUncertainty& sigma) {
  std::vector<SourcePoint> points;
  points.reserve(pattern.size());
  for (const CDouble& gamma : pattern) points.push_back(source_point(gamma, 0.0));
  return diagnose_pattern(points, noise_parameters_of_shown(device), sigma);
}

double pattern_log_det(const ShownParameters& device, std::span<const CDouble> pattern,
                       const MeasurementUncertainty& sigma) {
  const NoiseParameters p = noise_parameters_of_shown(device);
  Rows rows;
  for (const CDouble& gamma : pattern) {
    append_row(p, gamma, sigma, rows);
    if (!rows.usable.back()) return -kInfinity;
  }
  std::vector<int> all(pattern.size());
  for (std::size_t c = 0; c < all.size(); ++c) all[c] = static_cast<int>(c);
  Matrix m;
  Matrix inverse;
  double log_det = 0.0;
  information(rows, all, m);
  if (!spd_inverse(m, inverse, log_det)) return -kInfinity;
  return log_det;
}

}  // namespace nf::report
