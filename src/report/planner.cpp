// The planner: candidate grid, D-optimal greedy start and Fedorov exchange.
#include "report/planner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace nf::report {
namespace {

using CDouble = std::complex<double>;
// The derivatives of one candidate's noise figure by the four model parameters, each divided by
// the standard deviation of that measurement. The sum of v v^T over a design is its information
// matrix.
struct InfoRow {
  double v[kUnknowns] = {};
};

// Stands in for the information matrix before any point is chosen: the greedy start begins with
// this times the identity. Fewer than four points give a singular matrix, which would have no
// inverse to update.
constexpr double kRegularisation = 1e-6;
// Least relative gain for which an exchange is made. Without it two nearly equal designs could be
// swapped back and forth on rounding errors.
constexpr double kExchangeGain = 1e-9;
// Limits the determinant exchanges and each run of balance() separately, as each keeps its own
// count.
constexpr int kMaxExchanges = 500;
// Radii of the usual centre-plus-ring patterns, as fractions of the largest usable candidate
// magnitude.
constexpr double kRingFractions[] = {0.5, 0.625, 0.75, 0.875, 1.0};

// The inverse and log-determinant of a symmetric positive definite 4 x 4
// matrix by Cholesky; false when it is not positive definite.
bool spd_inverse(const double m[kUnknowns][kUnknowns], double inverse[kUnknowns][kUnknowns],
                 double& log_det) {
  double l[kUnknowns][kUnknowns] = {};
  log_det = 0.0;
  for (int j = 0; j < kUnknowns; ++j) {
    double diagonal = m[j][j];
    for (int k = 0; k < j; ++k) diagonal -= l[j][k] * l[j][k];
    // A pivot that falls to 1e-14 of its original diagonal is only rounding residue, so the matrix
    // counts as singular. NaN fails the comparison too.
    if (!(diagonal > 1e-14 * std::fabs(m[j][j])) || !(diagonal > 0.0)) return false;
    l[j][j] = std::sqrt(diagonal);
    // The determinant is the squared product of the pivots. For a diagonal of 4, 1, 1, 1 the first
    // pivot is 2 and adds 2 log 2 = log 4.
    log_det += 2.0 * std::log(l[j][j]);
    for (int i = j + 1; i < kUnknowns; ++i) {
      double sum = m[i][j];
      for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      l[i][j] = sum / l[j][j];
    }
  }
  // L^-1 (lower), then M^-1 = L^-T L^-1.
  double li[kUnknowns][kUnknowns] = {};
  // Solves L x = e_c by forward substitution for each column c. Entries above the diagonal stay
  // zero, so each column starts at i = c.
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
      // Starts at the larger index because li is lower triangular and the terms before it are
      // zero.
      for (int k = std::max(i, j); k < kUnknowns; ++k) sum += li[k][i] * li[k][j];
      inverse[i][j] = sum;
    }
  }
  return true;
}

// The rows j / sqrt(v) of the candidates; false for a candidate where the
// model is not defined (on or outside the unit circle).
void information_rows(const AdmittanceParameters& p, std::span<const CDouble> candidates,
                      const MeasurementUncertainty& sigma, std::vector<InfoRow>& rows,
                      std::vector<char>& usable) {
  // Both arrays keep the length and order of the candidates, so one index serves candidates, rows
  // and usable. A skipped candidate keeps a row of zeros.
  rows.assign(candidates.size(), InfoRow{});
  usable.assign(candidates.size(), 0);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    // Negated so that a NaN magnitude is skipped along with those on or outside the unit circle.
    if (!(std::abs(candidates[c]) < 1.0)) continue;
    const SourcePoint s = source_point(candidates[c], 0.0);
    double gradient[kUnknowns];
    if (!noise_figure_gradient(p, s.g, s.b, gradient)) continue;
    // The variance combines the noise figure's own uncertainty with that of the source reflection,
    // so it differs from point to point even though both sigmas are fixed.
    const double weight =
        1.0 / std::sqrt(effective_variance(p, s.g, s.b, sigma.sigma_nf_db, sigma.sigma_gamma));
    for (int j = 0; j < kUnknowns; ++j) rows[c].v[j] = gradient[j] * weight;
    usable[c] = 1;
  }
}

// Builds the matrix from nothing each time. Calling this after every accepted exchange keeps
// rounding errors from piling up.
void information(const std::vector<InfoRow>& rows, const std::vector<int>& chosen,
                 double m[kUnknowns][kUnknowns]) {
  for (int i = 0; i < kUnknowns; ++i) {
    for (int j = 0; j < kUnknowns; ++j) m[i][j] = 0.0;
  }
  for (int index : chosen) {
    const InfoRow& row = rows[static_cast<std::size_t>(index)];
    for (int i = 0; i < kUnknowns; ++i) {
      for (int j = 0; j < kUnknowns; ++j) m[i][j] += row.v[i] * row.v[j];
    }
  }
}

// a^T m b. With m the inverse information and a = b this is the variance of the predicted noise
// figure at that candidate, in units of its measurement variance.
double quadratic(const double m[kUnknowns][kUnknowns], const InfoRow& a, const InfoRow& b) {
  double sum = 0.0;
  for (int i = 0; i < kUnknowns; ++i) {
    for (int j = 0; j < kUnknowns; ++j) sum += a.v[i] * m[i][j] * b.v[j];
  }
  return sum;
}

// The variances of the shown parameters, t_k^T M^-1 t_k with t_k the
// (scaled) derivative rows of the shown parameters.
void shown_variances(const double inverse[kUnknowns][kUnknowns],
                     const double t[kUnknowns][kUnknowns], double variance[kUnknowns]) {
  for (int k = 0; k < kUnknowns; ++k) {
    double sum = 0.0;
    for (int i = 0; i < kUnknowns; ++i) {
      for (int j = 0; j < kUnknowns; ++j) sum += t[k][i] * inverse[i][j] * t[k][j];
    }
    variance[k] = sum;
  }
}

// The largest ratio of the design's shown variances to the reference ones
// (a ratio of variances: the square of the ratio of uncertainties);
// infinity when the design is singular.
double worst_ratio(const double m[kUnknowns][kUnknowns], const double t[kUnknowns][kUnknowns],
                   const double reference[kUnknowns]) {
  double inverse[kUnknowns][kUnknowns];
  double log_det = 0.0;
  if (!spd_inverse(m, inverse, log_det)) return std::numeric_limits<double>::infinity();
  double variance[kUnknowns];
  shown_variances(inverse, t, variance);
  double worst = 0.0;
  for (int k = 0; k < kUnknowns; ++k) {
    // A reference of 0 marks a parameter without a usual pattern to compare with, and it is left
    // out. If all four are left out the ratio is 0 and balance() has nothing to do.
    if (reference[k] > 0.0 && std::isfinite(variance[k])) {
      worst = std::fmax(worst, variance[k] / reference[k]);
    }
  }
  return worst;
}

// Single exchanges that lower the worst ratio, the best one each time, until
// none does or the ratio is at most 1; returns the worst ratio reached.
double balance(const std::vector<InfoRow>& rows, const std::vector<char>& usable,
               const double t[kUnknowns][kUnknowns], const double reference[kUnknowns],
               std::vector<int>& chosen, int& exchanges) {
  // Marks the candidates already in the design so that none is chosen twice.
  std::vector<char> in_design(rows.size(), 0);
  for (int c : chosen) in_design[static_cast<std::size_t>(c)] = 1;
  double m[kUnknowns][kUnknowns];
  information(rows, chosen, m);
  double worst = worst_ratio(m, t, reference);
  while (worst > 1.0 && exchanges < kMaxExchanges) {
    // A trial must beat the current worst ratio by the relative gain. best_worst then tightens as
    // better swaps are found, so the whole scan ends with the best one.
    double best_worst = worst * (1.0 - kExchangeGain);
    std::size_t best_slot = 0;
    int best_free = -1;
    for (std::size_t slot = 0; slot < chosen.size(); ++slot) {
      const InfoRow& out = rows[static_cast<std::size_t>(chosen[slot])];
      for (std::size_t c = 0; c < rows.size(); ++c) {
        if (!usable[c] || in_design[c]) continue;
        double trial[kUnknowns][kUnknowns];
        for (int i = 0; i < kUnknowns; ++i) {
          for (int j = 0; j < kUnknowns; ++j) {
            // Takes the outgoing point's product out and puts the incoming one in, which avoids
            // summing the whole design for every pair. The trial starts from m each time, so
            // errors do not carry over.
            trial[i][j] = m[i][j] - out.v[i] * out.v[j] + rows[c].v[i] * rows[c].v[j];
          }
        }
        const double ratio = worst_ratio(trial, t, reference);
        if (ratio < best_worst) {
          best_worst = ratio;
          best_slot = slot;
          best_free = static_cast<int>(c);
        }
      }
    }
    // No single swap improves the design. The ratio returned may then still be above 1.
    if (best_free < 0) break;
    in_design[static_cast<std::size_t>(chosen[best_slot])] = 0;
    in_design[static_cast<std::size_t>(best_free)] = 1;
    chosen[best_slot] = best_free;
    ++exchanges;
    information(rows, chosen, m);
    worst = best_worst;
  }
  return worst;
}

// The nearest distinct usable candidate to each point of a pattern.
std::vector<int> nearest_candidates(std::span<const CDouble> candidates,
                                    const std::vector<char>& usable,
                                    const std::vector<CDouble>& pattern) {
  // Points are served in the order of the pattern, so the centre gets its nearest candidate first
  // and a later point may have to take its second choice.
  std::vector<int> chosen;
  std::vector<char> taken(candidates.size(), 0);
  for (const CDouble& point : pattern) {
    int best = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (!usable[c] || taken[c]) continue;
      const double distance = std::abs(candidates[c] - point);
      if (distance < best_distance) {
        best_distance = distance;
        best = static_cast<int>(c);
      }
    }
    // With the candidates used up the result is shorter than the pattern, which the caller detects
    // by its size.
    if (best < 0) break;
    taken[static_cast<std::size_t>(best)] = 1;
    chosen.push_back(best);
  }
  return chosen;
}

std::vector<SourcePoint> source_points_of(std::span<const CDouble> pattern) {
  std::vector<SourcePoint> points;
  points.reserve(pattern.size());
  for (const CDouble& gamma : pattern) points.push_back(source_point(gamma, 0.0));
  return points;
}

}  // namespace

std::vector<CDouble> candidate_grid(double max_gamma, int steps) {
  std::vector<CDouble> grid;
  // An invalid reach, NaN included, or a step count below 1 gives an empty grid.
  if (!(max_gamma > 0.0) || steps < 1) return grid;
  const double spacing = max_gamma / steps;
  for (int i = -steps; i <= steps; ++i) {
    for (int j = -steps; j <= steps; ++j) {
      const CDouble gamma(i * spacing, j * spacing);
      // Compared in integers, so points on the rim are not lost to rounding. With steps = 2 the
      // grid has 13 points, and the rim loop below adds 32 more.
      if (i * i + j * j <= steps * steps) grid.push_back(gamma);
    }
  }
  // The reach itself; the grid already holds it at multiples of 90 degrees.
  for (int degrees = 10; degrees < 360; degrees += 10) {
    if (degrees % 90 != 0)
      grid.push_back(std::polar(max_gamma, degrees * std::numbers::pi / 180.0));
  }
  return grid;
}

// Works in three stages: a greedy start, exchanges that raise the determinant, and balancing
// against the usual patterns. An early return leaves a plan without points and without ok set.
Plan plan_points(const ShownParameters& device, std::span<const CDouble> candidates, int k,
                 const MeasurementUncertainty& sigma) {
  Plan plan;
  const AdmittanceParameters p = admittance_parameters(device);
  std::vector<InfoRow> rows;
  std::vector<char> usable;
  information_rows(p, candidates, sigma, rows, usable);
  int usable_count = 0;
  for (char u : usable) usable_count += u;
  // Four unknowns need at least four points, and each point must be a different usable candidate.
  // The greedy loop relies on this to find a free candidate at every step.
  if (k < kUnknowns || k > usable_count) return plan;

  // Scale each parameter by its root-mean-square derivative over the
  // candidates.
  double scale[kUnknowns] = {};
  for (std::size_t c = 0; c < rows.size(); ++c) {
    for (int j = 0; j < kUnknowns; ++j) scale[j] += rows[c].v[j] * rows[c].v[j];
  }
  for (int j = 0; j < kUnknowns; ++j) {
    // Averaged over the usable candidates only; the zero rows of the others add nothing to the
    // sum.
    scale[j] = std::sqrt(scale[j] / usable_count);
    // A parameter that affects no candidate cannot be determined by any design, and dividing by
    // its scale would fail.
    if (!(scale[j] > 0.0)) return plan;
  }
  for (InfoRow& row : rows) {
    for (int j = 0; j < kUnknowns; ++j) row.v[j] /= scale[j];
  }

  // Greedy start with Sherman-Morrison updates of the inverse.
  std::vector<char> in_design(rows.size(), 0);
  double inverse[kUnknowns][kUnknowns] = {};
  for (int j = 0; j < kUnknowns; ++j) inverse[j][j] = 1.0 / kRegularisation;
  for (int n = 0; n < k; ++n) {
    int best = -1;
    double best_d = -1.0;
    for (std::size_t c = 0; c < rows.size(); ++c) {
      if (!usable[c] || in_design[c]) continue;
      // Adding a point multiplies the determinant by 1 + d, so the largest d is the best next
      // point. It cannot be negative, so starting from -1 accepts the first free candidate.
      const double d = quadratic(inverse, rows[c], rows[c]);
      if (d > best_d) {
        best_d = d;
        best = static_cast<int>(c);
      }
    }
    plan.chosen.push_back(best);
    const auto b = static_cast<std::size_t>(best);
    in_design[b] = 1;
    // u = M^-1 v for the new point. The update below subtracts u u^T / (1 + d), which gives the
    // new inverse without a fresh factorisation.
    InfoRow u;
    for (int i = 0; i < kUnknowns; ++i) {
      for (int j = 0; j < kUnknowns; ++j) u.v[i] += inverse[i][j] * rows[b].v[j];
    }
    for (int i = 0; i < kUnknowns; ++i) {
      for (int j = 0; j < kUnknowns; ++j) inverse[i][j] -= u.v[i] * u.v[j] / (1.0 + best_d);
    }
  }

  double m[kUnknowns][kUnknowns];
  double log_det = 0.0;
  information(rows, plan.chosen, m);
  // Replaces the updated inverse by that of the real matrix, free of the regularisation. It fails
  // if the greedy points determine the parameters only with that help.
  if (!spd_inverse(m, inverse, log_det)) return plan;

  // Fedorov exchange: swapping chosen i for free j multiplies det M by
  // (1 + d_j)(1 - d_i) + d_ij^2, d the quadratic forms in M^-1.
  std::vector<InfoRow> u(rows.size());
  std::vector<double> d(rows.size());
  while (plan.exchanges < kMaxExchanges) {
    // Prepares M^-1 v and d once per round for every candidate, so that each pair below costs only
    // one short product.
    for (std::size_t c = 0; c < rows.size(); ++c) {
      if (!usable[c]) continue;
      for (int i = 0; i < kUnknowns; ++i) {
        double sum = 0.0;
        for (int j = 0; j < kUnknowns; ++j) sum += inverse[i][j] * rows[c].v[j];
        u[c].v[i] = sum;
      }
      double dc = 0.0;
      for (int i = 0; i < kUnknowns; ++i) dc += rows[c].v[i] * u[c].v[i];
      d[c] = dc;
    }
    double best_ratio = 1.0 + kExchangeGain;
    std::size_t best_slot = 0;
    int best_free = -1;
    for (std::size_t slot = 0; slot < plan.chosen.size(); ++slot) {
      const auto i = static_cast<std::size_t>(plan.chosen[static_cast<std::size_t>(slot)]);
      for (std::size_t c = 0; c < rows.size(); ++c) {
        if (!usable[c] || in_design[c]) continue;
        double dij = 0.0;
        for (int t = 0; t < kUnknowns; ++t) dij += rows[i].v[t] * u[c].v[t];
        // With d_i = 0.5, d_j = 2 and d_ij = 0.5 the factor is 3 * 0.5 + 0.25 = 1.75, so this swap
        // would raise the determinant by 75 percent.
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
    // Every d and u depends on the design, so the inverse must be renewed before the next round
    // compares any pair.
    if (!spd_inverse(m, inverse, log_det)) return plan;
  }
  // The usual patterns' smallest variance of each shown parameter, from the
  // information matrices in the same scaled parameters.
  double t[kUnknowns][kUnknowns];
  shown_derivatives(p, t);
  for (int i = 0; i < kUnknowns; ++i) {
    // The rows were divided by scale, so the derivatives by the scaled parameters need the same
    // division. A derivative that is not finite is set to 0 and adds nothing to the variance.
    for (int j = 0; j < kUnknowns; ++j) t[i][j] = std::isfinite(t[i][j]) ? t[i][j] / scale[j] : 0;
  }
  // The rings are sized to what the candidates can reach, so the design is not measured against
  // patterns it could not have matched.
  double reach = 0.0;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (usable[c]) reach = std::fmax(reach, std::abs(candidates[c]));
  }
  double reference[kUnknowns];
  for (double& r : reference) r = std::numeric_limits<double>::infinity();
  for (double fraction : kRingFractions) {
    // The ring as it stands and turned by half its spacing. For k = 5 the four ring points are 90
    // degrees apart and the turn is 45 degrees. k is at least 4 here, so the divisor is not zero.
    for (double rotation : {0.0, 180.0 / (k - 1)}) {
      const std::vector<CDouble> ring = centre_and_ring(k, fraction * reach, rotation);
      std::vector<InfoRow> ring_rows;
      std::vector<char> ring_usable;
      information_rows(p, ring, sigma, ring_rows, ring_usable);
      for (InfoRow& row : ring_rows) {
        // Must be the candidates' scale, not one of the ring's own; otherwise the variances could
        // not be compared.
        for (int j = 0; j < kUnknowns; ++j) row.v[j] /= scale[j];
      }
      std::vector<int> all;
      for (std::size_t c = 0; c < ring_rows.size(); ++c) {
        if (ring_usable[c]) all.push_back(static_cast<int>(c));
      }
      double ring_m[kUnknowns][kUnknowns];
      double ring_inverse[kUnknowns][kUnknowns];
      double ring_log_det = 0.0;
      information(ring_rows, all, ring_m);
      if (!spd_inverse(ring_m, ring_inverse, ring_log_det)) continue;
      double variance[kUnknowns];
      shown_variances(ring_inverse, t, variance);
      // Each parameter keeps its own minimum, and these may come from different rings. The
      // reference can therefore be stricter than any single usual pattern.
      for (int j = 0; j < kUnknowns; ++j) reference[j] = std::fmin(reference[j], variance[j]);
    }
  }
  for (double& r : reference) {
    if (!std::isfinite(r)) r = 0.0;  // no usual pattern to compare with
  }

  // Balancing, from the D-optimal design and, when that stays worse than
  // a usual pattern, from each usual pattern put on its nearest candidates.
  std::vector<int> design = plan.chosen;
  // Works on a copy, so plan.chosen keeps the design of largest determinant until the balancing is
  // decided.
  double worst = balance(rows, usable, t, reference, design, plan.balancing_exchanges);
  if (worst > 1.0) {
    for (double fraction : kRingFractions) {
      for (double rotation : {0.0, 180.0 / (k - 1)}) {
        std::vector<int> start =
            nearest_candidates(candidates, usable, centre_and_ring(k, fraction * reach, rotation));
        // A pattern that did not find k separate candidates is no valid start.
        if (static_cast<int>(start.size()) != k) continue;
        int exchanges = 0;
        const double start_worst = balance(rows, usable, t, reference, start, exchanges);
        // Only a strictly better result replaces the design, and its exchange count replaces the
        // earlier one instead of being added to it.
        if (start_worst < worst) {
          worst = start_worst;
          design = start;
          plan.balancing_exchanges = exchanges;
          plan.started_from_usual = true;
        }
      }
    }
  }
  plan.chosen = design;
  information(rows, plan.chosen, m);
  // balance() compares variances, so the root gives the ratio of uncertainties: a variance ratio
  // of 1.21 is reported as 1.1.
  plan.ratio_to_usual = std::sqrt(worst);
  if (!spd_inverse(m, inverse, log_det)) return plan;

  // Undoes the scaling. Each parameter's scale enters the matrix once by row and once by column,
  // hence twice its logarithm; the result is comparable with pattern_log_det().
  for (int j = 0; j < kUnknowns; ++j) log_det += 2.0 * std::log(scale[j]);
  plan.log_det = log_det;
  for (int c : plan.chosen) plan.points.push_back(candidates[static_cast<std::size_t>(c)]);
  plan.diagnosis = assess_pattern(device, plan.points, sigma);
  // Set last, once the points and the diagnosis are complete.
  plan.ok = true;
  return plan;
}

// One point at the centre and k - 1 evenly around it. For k = 5 and no rotation they lie at 0, 90,
// 180 and 270 degrees. With k = 1 the loop does not run, so the division by k - 1 is never
// reached.
std::vector<CDouble> centre_and_ring(int k, double radius, double rotation_deg) {
  std::vector<CDouble> pattern{CDouble(0.0, 0.0)};
  for (int i = 0; i + 1 < k; ++i) {
    pattern.push_back(
        std::polar(radius, (rotation_deg + 360.0 * i / (k - 1)) * std::numbers::pi / 180.0));
  }
  return pattern;
}

// Needs no measured values: the points carry a noise figure of 0 and the diagnosis gets the
// device's parameters instead.
PatternDiagnosis assess_pattern(const ShownParameters& device, std::span<const CDouble> pattern,
                                const MeasurementUncertainty& sigma) {
  const std::vector<SourcePoint> points = source_points_of(pattern);
  return diagnose_pattern(points, admittance_parameters(device), sigma);
}

double pattern_log_det(const ShownParameters& device, std::span<const CDouble> pattern,
                       const MeasurementUncertainty& sigma) {
  const AdmittanceParameters p = admittance_parameters(device);
  std::vector<InfoRow> rows;
  std::vector<char> usable;
  information_rows(p, pattern, sigma, rows, usable);
  std::vector<int> all;
  for (std::size_t c = 0; c < rows.size(); ++c) {
    // One point where the model is undefined rules out the whole pattern, whereas plan_points()
    // merely drops such points from a ring. Minus infinity ranks below every usable pattern.
    if (!usable[c]) return -std::numeric_limits<double>::infinity();
    all.push_back(static_cast<int>(c));
  }
  double m[kUnknowns][kUnknowns];
  double inverse[kUnknowns][kUnknowns];
  double log_det = 0.0;
  information(rows, all, m);
  if (!spd_inverse(m, inverse, log_det)) return -std::numeric_limits<double>::infinity();
  return log_det;
}

}  // namespace nf::report
