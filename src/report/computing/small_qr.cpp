// Householder QR with column scaling, back substitution, the inverse of R and
// the condition number.
#include "report/computing/small_qr.h"

#include <cmath>
#include <limits>

namespace nf::report {
namespace {

constexpr double kRankTolerance = 1e-10;

}  // namespace

namespace {

// The factors of the last reflection the next pass applies (see
// factor_scaled): factor[j] for column j, factor[kUnknowns] for rhs;
// v_first v's element in the reflection's own row.
struct Pending {
  double factor[kUnknowns + 1] = {};
  double v_first = 0.0;
};

// The pass over the rows for reflection K of a system of Columns columns:
// reflection K - 1 applied to the columns after it and rhs from its row on,
// and (K < Columns) the sums reflection K needs; K = 0 scales the columns
// to unit length instead. Then reflection K itself formed (its row of R,
// the factors for the next pass), or (K = Columns) the last row of R and
// Q^T rhs taken.
template <int Columns, bool WithRhs, int K>
void factor_pass(double a[][kUnknowns], double rhs[], int m, const double reciprocal[],
                 Pending& pending, SmallQr& qr) {
  double sums[kUnknowns + 1] = {};
  const int previous = K > 0 ? K - 1 : 0;
  for (int i = previous; i < m; ++i) {
    double* row = a[i];
    if constexpr (K == 0) {
      for (int j = 0; j < Columns; ++j) row[j] *= reciprocal[j];
    } else {
      const double v = i == previous ? pending.v_first : row[K - 1];
      for (int j = K; j < Columns; ++j) row[j] -= pending.factor[j] * v;
      if constexpr (WithRhs) rhs[i] -= pending.factor[kUnknowns] * v;
      if (i == previous) continue;
    }
    if constexpr (K < Columns) {
      const double ck = row[K];
      for (int j = K; j < Columns; ++j) sums[j] += ck * row[j];
      if constexpr (WithRhs) sums[kUnknowns] += ck * rhs[i];
    }
  }
  if constexpr (K > 0) {
    if constexpr (WithRhs) qr.qt_rhs[K - 1] = rhs[K - 1];
    for (int j = K; j < Columns; ++j) qr.r[K - 1][j] = a[K - 1][j];
  }
  if constexpr (K < Columns) {
    const double norm = std::sqrt(sums[K]);
    const double head = a[K][K];
    const double alpha = head > 0.0 ? -norm : norm;
    qr.r[K][K] = alpha;
    pending.v_first = head - alpha;
    // v^T v = |column k|^2 - head^2 + (head - alpha)^2.
    const double vv = 2.0 * norm * (norm + std::fabs(head));
    for (int j = 0; j <= kUnknowns; ++j) pending.factor[j] = 0.0;
    if (!(norm > 0.0) || !(vv > 0.0)) return;
    const double two_over_vv = 2.0 / vv;
    for (int j = K + 1; j < Columns; ++j) {
      pending.factor[j] = (sums[j] - alpha * a[K][j]) * two_over_vv;
    }
    if constexpr (WithRhs) {
      pending.factor[kUnknowns] = (sums[kUnknowns] - alpha * rhs[K]) * two_over_vv;
    }
  }
}

template <int Columns, bool WithRhs>
void factor_passes(double a[][kUnknowns], double rhs[], int m, const double reciprocal[],
                   SmallQr& qr) {
  Pending pending;
  factor_pass<Columns, WithRhs, 0>(a, rhs, m, reciprocal, pending, qr);
  if constexpr (Columns >= 1) factor_pass<Columns, WithRhs, 1>(a, rhs, m, reciprocal, pending, qr);
  if constexpr (Columns >= 2) factor_pass<Columns, WithRhs, 2>(a, rhs, m, reciprocal, pending, qr);
  if constexpr (Columns >= 3) factor_pass<Columns, WithRhs, 3>(a, rhs, m, reciprocal, pending, qr);
  if constexpr (Columns >= 4) factor_pass<Columns, WithRhs, 4>(a, rhs, m, reciprocal, pending, qr);
}

template <int Columns>
void factor_with(double a[][kUnknowns], double rhs[], int m, const double reciprocal[],
                 SmallQr& qr) {
  if (rhs != nullptr) {
    factor_passes<Columns, true>(a, rhs, m, reciprocal, qr);
  } else {
    factor_passes<Columns, false>(a, rhs, m, reciprocal, qr);
  }
}

}  // namespace

SmallQr factor_scaled(double a[][kUnknowns], double rhs[], int m, int columns) {
  SmallQr qr;
  qr.columns = columns;
  if (columns < 1 || columns > kUnknowns || m < columns) return qr;
  // Plain sums of squares: the columns of these systems are far from
  // overflow, and hypot would cost more than the rest of the work.
  double squares[kUnknowns] = {};
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < columns; ++j) squares[j] += a[i][j] * a[i][j];
  }
  double reciprocal[kUnknowns] = {};
  for (int j = 0; j < columns; ++j) {
    const double norm = std::sqrt(squares[j]);
    if (!(norm > 0.0) || !std::isfinite(norm)) return qr;
    qr.column_scale[j] = norm;
    reciprocal[j] = 1.0 / norm;
  }
  // Householder reflections, v = column k (rows k..m-1) - alpha e_k. Each
  // pass over the rows applies reflection k - 1 and sums what reflection k
  // needs (the squares of column k, its products with the later columns and
  // rhs); the first pass scales the columns to unit length. One pass per
  // column, the number of columns known when compiled.
  switch (columns) {
    case 1:
      factor_with<1>(a, rhs, m, reciprocal, qr);
      break;
    case 2:
      factor_with<2>(a, rhs, m, reciprocal, qr);
      break;
    case 3:
      factor_with<3>(a, rhs, m, reciprocal, qr);
      break;
    default:
      factor_with<4>(a, rhs, m, reciprocal, qr);
      break;
  }
  double largest = 0.0;
  for (int k = 0; k < columns; ++k) largest = std::fmax(largest, std::fabs(qr.r[k][k]));
  qr.full_rank = true;
  for (int k = 0; k < columns; ++k) {
    if (!(std::fabs(qr.r[k][k]) > kRankTolerance * largest)) qr.full_rank = false;
  }
  return qr;
}

bool solve_factored(const SmallQr& qr, double x[kUnknowns]) {
  if (!qr.full_rank) return false;
  for (int k = qr.columns - 1; k >= 0; --k) {
    double sum = qr.qt_rhs[k];
    for (int j = k + 1; j < qr.columns; ++j) sum -= qr.r[k][j] * x[j];
    x[k] = sum / qr.r[k][k];
  }
  for (int j = 0; j < qr.columns; ++j) {
    x[j] /= qr.column_scale[j];
    if (!std::isfinite(x[j])) return false;
  }
  return true;
}

bool invert_r(const SmallQr& qr, Matrix4& rinv) {
  if (!qr.full_rank) return false;
  const int n = qr.columns;
  rinv = Matrix4{};
  // Column c of R^-1 solves R x = e_c; x is zero below row c.
  for (int c = 0; c < n; ++c) {
    for (int k = c; k >= 0; --k) {
      double sum = k == c ? 1.0 : 0.0;
      for (int j = k + 1; j <= c; ++j) sum -= qr.r[k][j] * rinv[j][c];
      rinv[k][c] = sum / qr.r[k][k];
    }
  }
  return true;
}

double scaled_condition(const SmallQr& qr) {
  Matrix4 rinv;
  if (!invert_r(qr, rinv)) return std::numeric_limits<double>::infinity();
  double r_squares = 0.0;
  double rinv_squares = 0.0;
  for (int i = 0; i < qr.columns; ++i) {
    for (int j = i; j < qr.columns; ++j) {
      r_squares += qr.r[i][j] * qr.r[i][j];
      rinv_squares += rinv[i][j] * rinv[i][j];
    }
  }
  const double condition = std::sqrt(r_squares * rinv_squares);
  return std::isfinite(condition) ? condition : std::numeric_limits<double>::infinity();
}

}  // namespace nf::report
