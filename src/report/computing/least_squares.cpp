// The least-squares fit: Householder QR, the linear estimate and the
// Gauss-Newton refinement.
#include "report/computing/least_squares.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "report/vocabulary/parallel_blocks.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

constexpr double kRankTolerance = 1e-10;
constexpr double kStepTolerance = 1e-10;
constexpr double kSmallestScale = 1e-6;
constexpr int kMaxCorrections = 100;
constexpr int kMaxHalvings = 30;
// A sum of squares of a column between this and its reciprocal is formed
// without overflow or loss to underflow.
constexpr double kSafeSquares = 1e-280;
// dNF/dF = 10 / (F ln 10).
const double kDbPerNeper = 10.0 / std::log(10.0);

double square(double v) {
  return v * v;
}

// each(i, k) for the points i of [0, count) but left_out, k the used
// point's place (i, or i - 1 after the one left out): in blocks side by
// side for a large set, where each point's work writes only its own place.
template <typename Each>
void for_each_used(std::size_t count, int left_out, const Each& each) {
  const auto run = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      if (static_cast<int>(i) == left_out) continue;
      each(i, left_out >= 0 && i > static_cast<std::size_t>(left_out) ? i - 1 : i);
    }
  };
  if (count <= kPointsPerBlock) {
    run(0, count);
    return;
  }
  for_each_block(count, kPointsPerBlock, run);
}

// The Euclidean norm of column j of a from row first on, summed as squares
// scaled by the largest magnitude, so that no square overflows or
// underflows. Not finite when an element is not.
double column_norm(std::span<const Row> a, std::size_t first, int j) {
  // The largest magnitude as std::fmax would give it (a NaN is passed
  // over), without a call per element.
  double largest = 0.0;
  for (std::size_t i = first; i < a.size(); ++i) {
    const double magnitude = std::fabs(a[i][j]);
    if (magnitude > largest) largest = magnitude;
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) {
    for (std::size_t i = first; i < a.size(); ++i) {
      if (!std::isfinite(a[i][j])) return std::numeric_limits<double>::quiet_NaN();
    }
    return largest;
  }
  double sum = 0.0;
  for (std::size_t i = first; i < a.size(); ++i) sum += square(a[i][j] / largest);
  return largest * std::sqrt(sum);
}

// What the pass over the rows for reflection k sums, and what it applies of
// reflection k - 1: sums[j] column k times column j (j >= k), sums[kUnknowns]
// column k times rhs; factor[j] the multiple of v subtracted from column j
// (factor[kUnknowns] from rhs); v_first v's element in row k - 1.
struct Reflection {
  double sums[kUnknowns + 1] = {};
  double factor[kUnknowns + 1] = {};
  double v_first = 0.0;
};

// One system of a solve side by side (solve_side_by_side): its m rows and
// right-hand side, overwritten as solve_least_squares overwrites them, and
// its solution; ok false where solve_least_squares would return false.
struct LaneSystem {
  Row* a = nullptr;
  double* rhs = nullptr;
  double x[kUnknowns] = {};
  bool ok = false;
};

// The first pass: every column scaled to unit length, and the sums of
// reflection 0; of L systems at once, row by row, each system's
// arithmetic that of a system alone.
template <std::size_t L>
void scaling_pass(LaneSystem* const* lanes, std::size_t m, const double (&reciprocal)[L][kUnknowns],
                  Reflection (&reflection)[L]) {
  double s0[L] = {}, s1[L] = {}, s2[L] = {}, s3[L] = {}, s4[L] = {};
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t l = 0; l < L; ++l) {
      double* row = lanes[l]->a[i].values;
      row[0] *= reciprocal[l][0];
      row[1] *= reciprocal[l][1];
      row[2] *= reciprocal[l][2];
      row[3] *= reciprocal[l][3];
      const double ck = row[0];
      s0[l] += ck * row[0];
      s1[l] += ck * row[1];
      s2[l] += ck * row[2];
      s3[l] += ck * row[3];
      s4[l] += ck * lanes[l]->rhs[i];
    }
  }
  for (std::size_t l = 0; l < L; ++l) {
    double* sums = reflection[l].sums;
    sums[0] = s0[l];
    sums[1] = s1[l];
    sums[2] = s2[l];
    sums[3] = s3[l];
    sums[4] = s4[l];
  }
}

// The pass of reflection K (1 <= K <= kUnknowns): reflection K - 1 applied
// to columns K.. and rhs from row K - 1 on, and (K < kUnknowns) the sums of
// reflection K from row K on; of L systems at once, as scaling_pass.
template <int K, std::size_t L>
void householder_pass(LaneSystem* const* lanes, std::size_t m, Reflection (&reflection)[L]) {
  constexpr int n = kUnknowns;
  const std::size_t previous = K - 1;
  double sums[L][n + 1] = {};
  for (std::size_t l = 0; l < L; ++l) {
    const double* factor = reflection[l].factor;
    double* row = lanes[l]->a[previous].values;
    const double v = reflection[l].v_first;
    for (int j = K; j < n; ++j) row[j] -= factor[j] * v;
    lanes[l]->rhs[previous] -= factor[n] * v;
  }
  for (std::size_t i = previous + 1; i < m; ++i) {
    for (std::size_t l = 0; l < L; ++l) {
      const double* factor = reflection[l].factor;
      double* row = lanes[l]->a[i].values;
      double& r = lanes[l]->rhs[i];
      const double v = row[K - 1];
      for (int j = K; j < n; ++j) row[j] -= factor[j] * v;
      r -= factor[n] * v;
      if constexpr (K < n) {
        const double ck = row[K];
        for (int j = K; j < n; ++j) sums[l][j] += ck * row[j];
        sums[l][n] += ck * r;
      }
    }
  }
  for (std::size_t l = 0; l < L; ++l) {
    for (int j = 0; j <= n; ++j) reflection[l].sums[j] = sums[l][j];
  }
}

// Reflection k from its sums: the diagonal element of R and the factors the
// next pass applies.
void reflect(std::span<Row> a, std::span<double> rhs, int k, Reflection& reflection,
             double diagonal[kUnknowns]) {
  constexpr int n = kUnknowns;
  const std::size_t kk = static_cast<std::size_t>(k);
  const double* sums = reflection.sums;
  double* factor = reflection.factor;
  const double norm = std::sqrt(sums[k]);
  const double head = a[kk][k];
  const double alpha = head > 0.0 ? -norm : norm;
  diagonal[k] = alpha;
  reflection.v_first = head - alpha;
  // v^T v = |column k|^2 - head^2 + (head - alpha)^2 = 2 norm (norm + |head|).
  const double vv = 2.0 * norm * (norm + std::fabs(head));
  for (int j = 0; j <= n; ++j) factor[j] = 0.0;
  if (norm == 0.0 || vv == 0.0) return;
  for (int j = k + 1; j < n; ++j) {
    factor[j] = 2.0 * (sums[j] - alpha * a[kk][j]) / vv;
  }
  factor[n] = 2.0 * (sums[n] - alpha * rhs[kk]) / vv;
  // The column itself becomes v below the diagonal, as before.
}

// The Householder QR of L systems of m rows side by side, each column
// scaled by reciprocal first: R's diagonal to diagonal, above it in a, Q^T
// rhs in rhs. Column k below the diagonal is zeroed by
// H = I - 2 v v^T / (v^T v), v = column k (rows k..m-1) - alpha e_k,
// applied to the remaining columns and rhs. Each pass over the rows
// applies reflection k - 1 and sums what reflection k needs: the squares
// of column k and its products with the later columns and rhs (those of v
// follow from them, v differing from column k in row k only). The first
// pass scales the columns to unit length. One pass per column, its
// column known when compiled (householder_pass).
template <std::size_t L>
void factor_side_by_side(LaneSystem* const* lanes, std::size_t m,
                         const double (&reciprocal)[L][kUnknowns],
                         double (&diagonal)[L][kUnknowns]) {
  Reflection reflection[L];
  const auto reflect_all = [&](int k) {
    for (std::size_t l = 0; l < L; ++l) {
      reflect(std::span<Row>(lanes[l]->a, m), std::span<double>(lanes[l]->rhs, m), k, reflection[l],
              diagonal[l]);
    }
  };
  scaling_pass<L>(lanes, m, reciprocal, reflection);
  reflect_all(0);
  householder_pass<1, L>(lanes, m, reflection);
  reflect_all(1);
  householder_pass<2, L>(lanes, m, reflection);
  reflect_all(2);
  householder_pass<3, L>(lanes, m, reflection);
  reflect_all(3);
  householder_pass<4, L>(lanes, m, reflection);
}

// A system of at least this many rows is factored in blocks side by side
// (solve_in_blocks).
constexpr std::size_t kRowsInBlocks = 2 * kPointsPerBlock;
void solve_in_blocks(LaneSystem& system, std::size_t m);

// The solutions of L systems of m rows each as solve_least_squares gives
// them, side by side: every pass over the rows serves all of them, so that
// their sums run in parallel where one system's wait for one another. Each
// system's arithmetic is that of solve_least_squares alone, to the bit.
template <std::size_t L>
void solve_side_by_side(LaneSystem* const* lanes, std::size_t m) {
  constexpr int n = kUnknowns;
  if constexpr (L == 1) {
    if (m >= kRowsInBlocks) {
      solve_in_blocks(*lanes[0], m);
      return;
    }
  }
  for (std::size_t l = 0; l < L; ++l) lanes[l]->ok = false;
  if (m < static_cast<std::size_t>(n)) return;
  // The column lengths: plain sums of squares in one pass, the scaled sums
  // of column_norm for a column where they overflow or underflow.
  double squares[L][n] = {};
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t l = 0; l < L; ++l) {
      const double* row = lanes[l]->a[i].values;
      for (int j = 0; j < n; ++j) squares[l][j] += row[j] * row[j];
    }
  }
  double column_scale[L][n];
  double reciprocal[L][n];
  bool usable[L];
  bool any = false;
  for (std::size_t l = 0; l < L; ++l) {
    usable[l] = true;
    for (int j = 0; j < n; ++j) {
      double norm = std::sqrt(squares[l][j]);
      if (!(squares[l][j] >= kSafeSquares) || !(squares[l][j] <= 1.0 / kSafeSquares)) {
        norm = column_norm(std::span<const Row>(lanes[l]->a, m), 0, j);
      }
      if (!(norm > 0.0) || !std::isfinite(norm)) usable[l] = false;
      column_scale[l][j] = norm;
      reciprocal[l][j] = 1.0 / norm;
    }
    if (!usable[l]) {
      // Its passes run with the others, on columns of zeros (no division
      // by zero), and its result is dropped.
      for (int j = 0; j < n; ++j) reciprocal[l][j] = 0.0;
    }
    any = any || usable[l];
  }
  if (!any) return;

  double diagonal[L][n];
  factor_side_by_side<L>(lanes, m, reciprocal, diagonal);

  for (std::size_t l = 0; l < L; ++l) {
    if (!usable[l]) continue;
    LaneSystem& system = *lanes[l];
    const double* d = diagonal[l];
    double largest = 0.0;
    for (int k = 0; k < n; ++k) largest = std::fmax(largest, std::fabs(d[k]));
    bool full_rank = true;
    for (int k = 0; k < n; ++k) {
      if (!(std::fabs(d[k]) > kRankTolerance * largest)) full_rank = false;
    }
    if (!full_rank) continue;
    // Back substitution with R: diagonal in d, above it in a.
    double* x = system.x;
    for (int k = n - 1; k >= 0; --k) {
      double sum = system.rhs[k];
      for (int j = k + 1; j < n; ++j) sum -= system.a[k][j] * x[j];
      x[k] = sum / d[k];
    }
    bool finite = true;
    for (int j = 0; j < n; ++j) {
      x[j] /= column_scale[l][j];
      if (!std::isfinite(x[j])) finite = false;
    }
    system.ok = finite;
  }
}

// A system of many rows (m >= kRowsInBlocks) solved in blocks side by side:
// the columns scaled to unit length over all rows (each block's sums of
// squares added in block order), each block of kPointsPerBlock rows (the
// last one with the rest) reduced by its own Householder reflections to a
// triangle of four rows, and the triangles stacked and solved as one small
// system. The least-squares solution of the whole, with the roundings of
// the blocks: the same to the bit whatever the number of threads. rhs[0..3]
// then hold Q^T rhs over the four columns, as after the solve of one block.
void solve_in_blocks(LaneSystem& system, std::size_t m) {
  constexpr int n = kUnknowns;
  system.ok = false;
  const std::size_t blocks = m / kPointsPerBlock;
  const auto first_row = [](std::size_t b) { return b * kPointsPerBlock; };
  const auto end_row = [&](std::size_t b) { return b + 1 == blocks ? m : first_row(b + 1); };
  std::vector<std::array<double, n>> squares(blocks);
  for_each_block(blocks, 1, [&](std::size_t b, std::size_t) {
    double sum[n] = {};
    for (std::size_t i = first_row(b); i < end_row(b); ++i) {
      for (int j = 0; j < n; ++j) sum[j] += system.a[i][j] * system.a[i][j];
    }
    for (int j = 0; j < n; ++j) squares[b][static_cast<std::size_t>(j)] = sum[j];
  });
  double column_scale[n];
  double reciprocal[1][n];
  for (int j = 0; j < n; ++j) {
    double total = 0.0;
    for (const std::array<double, n>& block : squares) total += block[static_cast<std::size_t>(j)];
    double norm = std::sqrt(total);
    if (!(total >= kSafeSquares) || !(total <= 1.0 / kSafeSquares)) {
      norm = column_norm(std::span<const Row>(system.a, m), 0, j);
    }
    if (!(norm > 0.0) || !std::isfinite(norm)) return;
    column_scale[j] = norm;
    reciprocal[0][j] = 1.0 / norm;
  }
  std::vector<Row> triangles(n * blocks);
  std::vector<double> triangle_rhs(n * blocks);
  for_each_block(blocks, 1, [&](std::size_t b, std::size_t) {
    const std::size_t first = first_row(b);
    const std::size_t rows = end_row(b) - first;
    LaneSystem block{system.a + first, system.rhs + first};
    LaneSystem* const lanes[1] = {&block};
    double diagonal[1][n];
    factor_side_by_side<1>(lanes, rows, reciprocal, diagonal);
    const Row* const a = block.a;
    const double* const rhs = block.rhs;
    for (int k = 0; k < n; ++k) {
      Row& row = triangles[n * b + static_cast<std::size_t>(k)];
      for (int j = 0; j < n; ++j)
        row[j] = j < k ? 0.0 : j == k ? diagonal[0][k] : a[static_cast<std::size_t>(k)][j];
      triangle_rhs[n * b + static_cast<std::size_t>(k)] = rhs[static_cast<std::size_t>(k)];
    }
  });
  LaneSystem stacked{triangles.data(), triangle_rhs.data()};
  LaneSystem* const lanes[1] = {&stacked};
  solve_side_by_side<1>(lanes, triangles.size());
  if (!stacked.ok) return;
  bool finite = true;
  for (int j = 0; j < n; ++j) {
    system.x[j] = stacked.x[j] / column_scale[j];
    if (!std::isfinite(system.x[j])) finite = false;
    system.rhs[j] = stacked.rhs[j];
  }
  system.ok = finite;
}

// The systems of lanes solved side by side (count of them, at most
// kSideBySide).
constexpr std::size_t kSideBySide = 4;
void solve_lanes(LaneSystem* const* lanes, int count, std::size_t m) {
  switch (count) {
    case 1:
      solve_side_by_side<1>(lanes, m);
      break;
    case 2:
      solve_side_by_side<2>(lanes, m);
      break;
    case 3:
      solve_side_by_side<3>(lanes, m);
      break;
    default:
      solve_side_by_side<kSideBySide>(lanes, m);
      break;
  }
}

// The noise factor of the admittance form.
double model_noise_factor(const NoiseParameters& p, double g, double b) {
  return p.fmin + p.rn / g * (square(g - p.g_opt) + square(b - p.b_opt));
}

// How many points a fit uses: all but the one left out.
std::size_t used_count(std::span<const SourcePoint> points, int left_out) {
  const bool leaves_one = left_out >= 0 && static_cast<std::size_t>(left_out) < points.size();
  return points.size() - (leaves_one ? 1 : 0);
}

// sum_of_squares of a large set: the residuals side by side, then their
// squares summed in order.
double sum_of_squares_in_blocks(const NoiseParameters& p, std::span<const SourcePoint> points,
                                int left_out, const std::vector<double>& weight, double* residual) {
  std::atomic<bool> defined{true};
  for_each_used(points.size(), left_out, [&](std::size_t i, std::size_t k) {
    const double modelled = model_noise_figure_db(p, points[i].g, points[i].b);
    if (!std::isfinite(modelled)) defined.store(false, std::memory_order_relaxed);
    double e = points[i].nf_db - modelled;
    if (!weight.empty()) e *= weight[i];
    residual[k] = e;
  });
  if (!defined.load()) return std::numeric_limits<double>::infinity();
  double sum = 0.0;
  const std::size_t m = used_count(points, left_out);
  for (std::size_t k = 0; k < m; ++k) sum += square(residual[k]);
  return sum;
}

// The sum of squared dB residuals of the used points, each times its weight
// (fit_weights) when weighted; infinity where the model is not defined at
// one of them. The (weighted) residuals go to residual (one per used point,
// in order) when the sum is finite.
double sum_of_squares(const NoiseParameters& p, std::span<const SourcePoint> points, int left_out,
                      const std::vector<double>& weight, double* residual) {
  if (points.size() > kPointsPerBlock) {
    return sum_of_squares_in_blocks(p, points, left_out, weight, residual);
  }
  double sum = 0.0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (static_cast<int>(i) == left_out) continue;
    const double modelled = model_noise_figure_db(p, points[i].g, points[i].b);
    if (!std::isfinite(modelled)) return std::numeric_limits<double>::infinity();
    double e = points[i].nf_db - modelled;
    if (!weight.empty()) e *= weight[i];
    residual[k++] = e;
    sum += square(e);
  }
  return sum;
}

NoiseParameters moved(const NoiseParameters& p, const double step[kUnknowns], double fraction) {
  NoiseParameters q = p;
  q.fmin += fraction * step[0];
  q.rn += fraction * step[1];
  q.g_opt += fraction * step[2];
  q.b_opt += fraction * step[3];
  return q;
}

bool step_is_small(const NoiseParameters& p, const double step[kUnknowns]) {
  const double values[kUnknowns] = {p.fmin, p.rn, p.g_opt, p.b_opt};
  for (int j = 0; j < kUnknowns; ++j) {
    const double scale = std::fmax(std::fabs(values[j]), kSmallestScale);
    if (!(std::fabs(step[j]) <= kStepTolerance * scale)) return false;
  }
  return true;
}

// The point's row of the linear estimate (see fit_least_squares), of a
// weighted fit when weight (its weight, fit_weights) is not empty.
Row linear_row(const SourcePoint& s, const std::vector<double>& weight, std::size_t i) {
  double f = factor_from_db(s.nf_db);
  // A weighted fit divides each row by its uncertainty too.
  if (!weight.empty()) f /= weight[i];
  Row row;
  row[0] = 1.0 / f;
  row[1] = 1.0 / s.g / f;
  row[2] = (s.g * s.g + s.b * s.b) / s.g / f;
  row[3] = -2.0 * s.b / s.g / f;
  return row;
}

// A fit's refinement under way (see refine): its parameters, the sum of
// squares there and its residuals (the right-hand side of the next
// correction), the corrections made, and the system of the next one.
struct Refinement {
  int left_out = kNoPointLeftOut;
  NoiseParameters p;
  double sum = 0.0;
  int correction = 0;
  bool done = false;
  double* residual = nullptr;
  double* trial_residual = nullptr;
  LaneSystem system;
  LeastSquaresFit* fit = nullptr;
};

void finish(Refinement& r, FitOutcome outcome, bool with_parameters) {
  r.fit->outcome = outcome;
  if (with_parameters) r.fit->parameters = r.p;
  r.done = true;
}

// The sum of squares at the start.
void begin_refinement(std::span<const SourcePoint> points, const std::vector<double>& weight,
                      Refinement& r) {
  r.sum = sum_of_squares(r.p, points, r.left_out, weight, r.residual);
  if (!std::isfinite(r.sum)) finish(r, FitOutcome::no_convergence, false);
}

// The system of the next correction: J d = e, J the derivatives of the
// modelled noise figures at p.
void correction_system(std::span<const SourcePoint> points, const std::vector<double>& weight,
                       Refinement& r) {
  const NoiseParameters& p = r.p;
  Row* a = r.system.a;
  double* rhs = r.system.rhs;
  for_each_used(points.size(), r.left_out, [&](std::size_t i, std::size_t k) {
    const SourcePoint& s = points[i];
    const double dg = s.g - p.g_opt;
    const double db = s.b - p.b_opt;
    const double f = model_noise_factor(p, s.g, s.b);
    double w = kDbPerNeper / f;
    if (!weight.empty()) w *= weight[i];
    a[k][0] = w;
    a[k][1] = w * (dg * dg + db * db) / s.g;
    a[k][2] = w * (-2.0 * p.rn * dg / s.g);
    a[k][3] = w * (-2.0 * p.rn * db / s.g);
    rhs[k] = r.residual[k];  // s.nf_db - 10 log10(f)
  });
}

// The correction of the solved system applied, or the refinement stopped.
void apply_correction(std::span<const SourcePoint> points, const std::vector<double>& weight,
                      Refinement& r) {
  if (!r.system.ok) {
    finish(r, FitOutcome::singular, false);
    return;
  }
  const double* step = r.system.x;
  // The rounding of the sum of squares, relative to it: one unit in its
  // last place. A trial compares two sums formed in the same order, whose
  // rounding errors are alike, so a decrease of that size still shows.
  const double sum_rounding = std::numeric_limits<double>::epsilon();
  // The decrease of the sum of squares the linear model predicts for the
  // full correction is |Q^T e|^2 over the four columns (rhs now holds
  // Q^T e); a fraction t of it is predicted to lower the sum by
  // (2 t - t^2) times that. Where that is below the rounding of the sum no
  // trial can show a decrease that is not rounding.
  double predicted = 0.0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(kUnknowns); ++k) {
    predicted += r.system.rhs[k] * r.system.rhs[k];
  }
  const double rounding = sum_rounding * r.sum;
  if (step_is_small(r.p, step) || !(predicted > rounding)) {
    finish(r, FitOutcome::converged, true);
    return;
  }
  double fraction = 1.0;
  bool accepted = false;
  for (int halving = 0;
       halving <= kMaxHalvings && (2.0 - fraction) * fraction * predicted > rounding;
       ++halving, fraction *= 0.5) {
    const NoiseParameters trial = moved(r.p, step, fraction);
    const double trial_sum = sum_of_squares(trial, points, r.left_out, weight, r.trial_residual);
    if (trial_sum < r.sum) {
      r.p = trial;
      r.sum = trial_sum;
      std::swap(r.residual, r.trial_residual);
      accepted = true;
      break;
    }
  }
  if (!accepted) {
    finish(r, FitOutcome::converged, true);
    return;
  }
  r.fit->iterations = r.correction + 1;
  ++r.correction;
  if (r.correction >= kMaxCorrections) finish(r, FitOutcome::no_convergence, true);
}

// A refinement set up in the workspace's storage of lane `lane` (m rows).
void set_up(Refinement& r, FitWorkspace& work, std::size_t lane, std::size_t m) {
  r.system.a = work.a.data() + lane * m;
  r.system.rhs = work.rhs.data() + lane * m;
  r.residual = work.residual.data() + lane * m;
  r.trial_residual = work.trial_residual.data() + lane * m;
}

// Gauss-Newton on the dB residuals e_i = NF_i - 10 log10 F(p; g_i, b_i): the
// correction solves J d = e in the least-squares sense, J the derivatives of
// the modelled noise figures.
void refine(std::span<const SourcePoint> points, int left_out, NoiseParameters p,
            FitWorkspace& work, LeastSquaresFit& fit) {
  const std::size_t m = used_count(points, left_out);
  work.reserve(m);
  const std::vector<double> weight = fit_weights(points);
  Refinement r;
  r.left_out = left_out;
  r.p = p;
  r.fit = &fit;
  set_up(r, work, 0, m);
  begin_refinement(points, weight, r);
  LaneSystem* const lanes[1] = {&r.system};
  while (!r.done) {
    correction_system(points, weight, r);
    solve_side_by_side<1>(lanes, m);
    apply_correction(points, weight, r);
  }
}

// Where the refinement starts from the solution x of the linear estimate
// (see fit_least_squares).
NoiseParameters linear_start(std::span<const SourcePoint> points, int left_out,
                             const double x[kUnknowns], LeastSquaresFit& fit) {
  NoiseParameters p;
  p.rn = x[2];
  p.b_opt = x[3] / p.rn;
  const double gopt2 = x[1] / p.rn - p.b_opt * p.b_opt;
  if (gopt2 > 0.0 && std::isfinite(gopt2) && p.rn > 0.0) {
    p.g_opt = std::sqrt(gopt2);
    p.fmin = x[0] + 2.0 * p.rn * p.g_opt;
  } else {
    // Measurement noise can make the linear estimate of a device with little
    // noise-figure variation unphysical (gopt^2 <= 0 or r <= 0). The
    // refinement then starts at the quietest measured source instead: yopt
    // its admittance, fmin its noise factor, r the linear estimate when it is
    // positive.
    std::size_t quietest = left_out == 0 ? 1 : 0;
    for (std::size_t i = quietest + 1; i < points.size(); ++i) {
      if (static_cast<int>(i) == left_out) continue;
      if (points[i].nf_db < points[quietest].nf_db) quietest = i;
    }
    const SourcePoint& q = points[quietest];
    p.g_opt = q.g;
    p.b_opt = q.b;
    p.fmin = factor_from_db(q.nf_db);
    if (!(p.rn > 0.0) || !std::isfinite(p.rn)) p.rn = 0.1;
    fit.started_at_quietest = true;
  }
  return p;
}

// The linear estimate's system of the points but left_out, from the rows
// prepare_linear made.
void linear_system(const FitWorkspace& work, std::size_t count, int left_out, LaneSystem& system) {
  for (std::size_t i = 0, k = 0; i < count; ++i) {
    if (static_cast<int>(i) == left_out) continue;
    system.a[k] = work.linear[i];
    system.rhs[k] = work.linear_weight.empty() ? 1.0 : work.linear_weight[i];
    ++k;
  }
}

}  // namespace

std::vector<double> fit_weights(std::span<const SourcePoint> points) {
  if (points.empty()) return {};
  bool differ = false;
  for (const SourcePoint& s : points) {
    if (!(s.u_db > 0.0) || !std::isfinite(s.u_db)) return {};
    differ = differ || s.u_db != points.front().u_db;
  }
  if (!differ) return {};
  std::vector<double> weight(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) weight[i] = 1.0 / points[i].u_db;
  return weight;
}

void FitWorkspace::prepare_linear(std::span<const SourcePoint> points) {
  linear_weight = fit_weights(points);
  linear.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    linear[i] = linear_row(points[i], linear_weight, i);
}

void FitWorkspace::reserve(std::size_t m) {
  a.reserve(m);
  rhs.reserve(m);
  residual.reserve(m);
  trial_residual.reserve(m);
}

void fit_least_squares_without_each(std::span<const SourcePoint> points, FitWorkspace& work,
                                    std::span<LeastSquaresFit> fits) {
  const std::size_t count = points.size();
  for (LeastSquaresFit& fit : fits) fit = LeastSquaresFit{};
  if (fits.size() != count || count < static_cast<std::size_t>(kUnknowns) + 1) return;
  const std::size_t m = count - 1;
  if (work.linear.size() != count) work.prepare_linear(points);
  work.reserve(kSideBySide * m);
  const std::vector<double> weight = fit_weights(points);
  for (std::size_t first = 0; first < count; first += kSideBySide) {
    const int lanes = static_cast<int>(std::min<std::size_t>(kSideBySide, count - first));
    Refinement r[kSideBySide];
    LaneSystem* systems[kSideBySide];
    for (int l = 0; l < lanes; ++l) {
      const std::size_t lane = static_cast<std::size_t>(l);
      r[l].left_out = static_cast<int>(first + lane);
      r[l].fit = &fits[first + lane];
      set_up(r[l], work, lane, m);
      linear_system(work, count, r[l].left_out, r[l].system);
      systems[l] = &r[l].system;
    }
    // The linear estimates, then the corrections of the fits still under
    // way, side by side; each fit as fit_least_squares makes it alone.
    solve_lanes(systems, lanes, m);
    for (int l = 0; l < lanes; ++l) {
      if (!r[l].system.ok) {
        finish(r[l], FitOutcome::singular, false);
        continue;
      }
      r[l].p = linear_start(points, r[l].left_out, r[l].system.x, *r[l].fit);
      begin_refinement(points, weight, r[l]);
    }
    for (;;) {
      int active = 0;
      Refinement* under_way[kSideBySide];
      for (int l = 0; l < lanes; ++l) {
        if (r[l].done) continue;
        correction_system(points, weight, r[l]);
        under_way[active] = &r[l];
        systems[active] = &r[l].system;
        ++active;
      }
      if (active == 0) break;
      solve_lanes(systems, active, m);
      for (int k = 0; k < active; ++k) apply_correction(points, weight, *under_way[k]);
    }
  }
}

bool solve_least_squares(std::span<Row> a, std::span<double> rhs, double x[kUnknowns]) {
  LaneSystem system{a.data(), rhs.data()};
  LaneSystem* const lanes[1] = {&system};
  solve_side_by_side<1>(lanes, a.size());
  if (system.ok) {
    for (int j = 0; j < kUnknowns; ++j) x[j] = system.x[j];
  }
  return system.ok;
}

double model_noise_figure_db(const NoiseParameters& p, double g, double b) {
  const double f = model_noise_factor(p, g, b);
  if (!(f > 0.0) || !std::isfinite(f)) return std::numeric_limits<double>::quiet_NaN();
  return db_from_factor(f);
}

LeastSquaresFit fit_least_squares(std::span<const SourcePoint> points, int left_out) {
  FitWorkspace work;
  return fit_least_squares(points, left_out, work);
}

LeastSquaresFit fit_least_squares(std::span<const SourcePoint> points, int left_out,
                                  FitWorkspace& work) {
  LeastSquaresFit fit;
  const std::size_t m = used_count(points, left_out);
  if (m < static_cast<std::size_t>(kUnknowns)) {
    fit.outcome = FitOutcome::singular;
    return fit;
  }
  work.reserve(m);

  // Linear estimate: F = x1 + x2 (1/g) + x3 ((g^2 + b^2)/g) + x4 (-2b/g), each
  // row divided by its measured F so that the equations weigh relative (dB)
  // errors alike.
  const std::span<Row> a(work.a.data(), m);
  const std::span<double> rhs(work.rhs.data(), m);
  const bool prepared = work.linear.size() == points.size();
  const std::vector<double> weight = prepared ? std::vector<double>{} : fit_weights(points);
  const std::vector<double>& row_weight = prepared ? work.linear_weight : weight;
  for_each_used(points.size(), left_out, [&](std::size_t i, std::size_t k) {
    a[k] = prepared ? work.linear[i] : linear_row(points[i], weight, i);
    rhs[k] = row_weight.empty() ? 1.0 : row_weight[i];
  });
  double x[kUnknowns];
  if (!solve_least_squares(a, rhs, x)) {
    fit.outcome = FitOutcome::singular;
    return fit;
  }
  const NoiseParameters p = linear_start(points, left_out, x, fit);
  refine(points, left_out, p, work, fit);
  return fit;
}

LeastSquaresFit refine_least_squares(std::span<const SourcePoint> points, int left_out,
                                     const NoiseParameters& start) {
  FitWorkspace work;
  return refine_least_squares(points, left_out, start, work);
}

LeastSquaresFit refine_least_squares(std::span<const SourcePoint> points, int left_out,
                                     const NoiseParameters& start, FitWorkspace& work) {
  LeastSquaresFit fit;
  if (used_count(points, left_out) < static_cast<std::size_t>(kUnknowns)) {
    fit.outcome = FitOutcome::singular;
    return fit;
  }
  refine(points, left_out, start, work, fit);
  return fit;
}

std::vector<SourcePoint> selected_points(std::span<const SourcePoint> points,
                                         std::span<const bool> use) {
  std::vector<SourcePoint> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (use.empty() || (i < use.size() && use[i])) out.push_back(points[i]);
  }
  return out;
}

LeastSquaresFit fit_selected(std::span<const SourcePoint> points, std::span<const bool> use) {
  if (use.empty()) return fit_least_squares(points);
  const std::vector<SourcePoint> kept = selected_points(points, use);
  return fit_least_squares(kept);
}

}  // namespace nf::report
