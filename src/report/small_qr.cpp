// Householder QR with column scaling, back substitution, the inverse of R and
// the condition number.
#include "report/small_qr.h"

#include <cmath>
#include <limits>

namespace nf::report {
namespace {

// Solves small least-squares systems by Householder reflections. factor_scaled must run first; it
// overwrites a and rhs with working values and returns the factor that the other functions read.
// They give a result only when full_rank is set. The factor belongs to the columns scaled to unit
// length, so solve_factored undoes the scaling, while invert_r and scaled_condition describe the
// scaled matrix.
constexpr double kRankTolerance = 1e-10;

}  // namespace

SmallQr factor_scaled(double a[][kUnknowns], double rhs[], int m, int columns) {
  SmallQr qr;
  qr.columns = columns;
  if (columns < 1 || columns > kUnknowns || m < columns) return qr;
  for (int j = 0; j < columns; ++j) {
    // Plain sums of squares: the columns of these systems are far from
    // overflow, and hypot would cost more than the rest of the work.
    double squares = 0.0;
    for (int i = 0; i < m; ++i) squares += a[i][j] * a[i][j];
    const double norm = std::sqrt(squares);
    // The negated test also catches a NaN norm; a zero column has no direction and cannot be
    // scaled.
    if (!(norm > 0.0) || !std::isfinite(norm)) return qr;
    qr.column_scale[j] = norm;
    const double reciprocal = 1.0 / norm;
    for (int i = 0; i < m; ++i) a[i][j] *= reciprocal;
  }
  for (int k = 0; k < columns; ++k) {
    double squares = 0.0;
    for (int i = k; i < m; ++i) squares += a[i][k] * a[i][k];
    const double norm = std::sqrt(squares);
    // Alpha takes the sign opposite to the pivot, so the subtraction below adds magnitudes and
    // cancels nothing: column (0.6, 0.8) gives alpha -1 and v = (1.6, 0.8).
    const double alpha = a[k][k] > 0.0 ? -norm : norm;
    if (norm > 0.0) {
      a[k][k] -= alpha;
      double vv = 0.0;
      for (int i = k; i < m; ++i) vv += a[i][k] * a[i][k];
      if (vv > 0.0) {
        const double two_over_vv = 2.0 / vv;
        for (int j = k + 1; j < columns; ++j) {
          double dot = 0.0;
          for (int i = k; i < m; ++i) dot += a[i][k] * a[i][j];
          const double f = dot * two_over_vv;
          for (int i = k; i < m; ++i) a[i][j] -= f * a[i][k];
        }
        if (rhs != nullptr) {
          double dot = 0.0;
          for (int i = k; i < m; ++i) dot += a[i][k] * rhs[i];
          const double f = dot * two_over_vv;
          for (int i = k; i < m; ++i) rhs[i] -= f * a[i][k];
        }
      }
    }
    qr.r[k][k] = alpha;
    // Row k is final here, since later reflections change only rows below it. Column k of a now
    // holds v, so the diagonal comes from alpha.
    for (int j = k + 1; j < columns; ++j) qr.r[k][j] = a[k][j];
    if (rhs != nullptr) qr.qt_rhs[k] = rhs[k];
  }
  double largest = 0.0;
  for (int k = 0; k < columns; ++k) largest = std::fmax(largest, std::fabs(qr.r[k][k]));
  qr.full_rank = true;
  for (int k = 0; k < columns; ++k) {
    // The test is relative to the largest diagonal, and its negated form also rejects NaN and an
    // all-zero diagonal.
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
    // Undoes the column scaling: a scaled solution of 8 for a column of norm 4 means x = 2.
    x[j] /= qr.column_scale[j];
    if (!std::isfinite(x[j])) return false;
  }
  return true;
}

bool invert_r(const SmallQr& qr, double rinv[kUnknowns][kUnknowns]) {
  if (!qr.full_rank) return false;
  const int n = qr.columns;
  for (int i = 0; i < kUnknowns; ++i) {
    for (int j = 0; j < kUnknowns; ++j) rinv[i][j] = 0.0;
  }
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
  double rinv[kUnknowns][kUnknowns];
  if (!invert_r(qr, rinv)) return std::numeric_limits<double>::infinity();
  double r_squares = 0.0;
  double rinv_squares = 0.0;
  for (int i = 0; i < qr.columns; ++i) {
    for (int j = i; j < qr.columns; ++j) {
      r_squares += qr.r[i][j] * qr.r[i][j];
      rinv_squares += rinv[i][j] * rinv[i][j];
    }
  }
  // This is a product of Frobenius norms, so perfectly orthogonal columns give their count, not 1:
  // four give 4.
  const double condition = std::sqrt(r_squares * rinv_squares);
  return std::isfinite(condition) ? condition : std::numeric_limits<double>::infinity();
}

}  // namespace nf::report
