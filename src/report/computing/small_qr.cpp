// Householder QR with column scaling, back substitution, the inverse of R and
// the condition number.
#include "report/computing/small_qr.h"

#include <cmath>
#include <limits>

namespace nf::report {
namespace {

constexpr double kRankTolerance = 1e-10;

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
  // rhs); the first pass scales the columns to unit length.
  double sums[kUnknowns + 1] = {};
  double factor[kUnknowns + 1] = {};
  double v_first = 0.0;  // v's element in row k - 1
  for (int k = 0; k <= columns; ++k) {
    const int previous = k > 0 ? k - 1 : 0;
    for (int j = 0; j <= kUnknowns; ++j) sums[j] = 0.0;
    for (int i = previous; i < m; ++i) {
      double* row = a[i];
      if (k == 0) {
        for (int j = 0; j < columns; ++j) row[j] *= reciprocal[j];
      } else {
        const double v = i == previous ? v_first : row[k - 1];
        for (int j = k; j < columns; ++j) row[j] -= factor[j] * v;
        if (rhs != nullptr) rhs[i] -= factor[kUnknowns] * v;
        if (i == previous) continue;
      }
      if (k == columns) continue;
      const double ck = row[k];
      for (int j = k; j < columns; ++j) sums[j] += ck * row[j];
      if (rhs != nullptr) sums[kUnknowns] += ck * rhs[i];
    }
    if (k > 0 && rhs != nullptr) qr.qt_rhs[k - 1] = rhs[k - 1];
    if (k > 0) {
      for (int j = k; j < columns; ++j) qr.r[k - 1][j] = a[k - 1][j];
    }
    if (k == columns) break;
    const double norm = std::sqrt(sums[k]);
    const double head = a[k][k];
    const double alpha = head > 0.0 ? -norm : norm;
    qr.r[k][k] = alpha;
    v_first = head - alpha;
    // v^T v = |column k|^2 - head^2 + (head - alpha)^2.
    const double vv = 2.0 * norm * (norm + std::fabs(head));
    for (int j = 0; j <= kUnknowns; ++j) factor[j] = 0.0;
    if (!(norm > 0.0) || !(vv > 0.0)) continue;
    const double two_over_vv = 2.0 / vv;
    for (int j = k + 1; j < columns; ++j) factor[j] = (sums[j] - alpha * a[k][j]) * two_over_vv;
    if (rhs != nullptr) factor[kUnknowns] = (sums[kUnknowns] - alpha * rhs[k]) * two_over_vv;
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
