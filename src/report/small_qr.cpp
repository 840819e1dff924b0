// Householder QR with column scaling, back substitution, the inverse of R and
// its singular values.
#include "report/small_qr.h"

#include <cmath>
#include <limits>

namespace nf::report {
namespace {

constexpr double kRankTolerance = 1e-10;
constexpr int kMaxJacobiSweeps = 30;

}  // namespace

SmallQr factor_scaled(double a[][kUnknowns], double rhs[], int m, int columns) {
  SmallQr qr;
  qr.columns = columns;
  if (columns < 1 || columns > kUnknowns || m < columns) return qr;
  for (int j = 0; j < columns; ++j) {
    double norm = 0.0;
    for (int i = 0; i < m; ++i) norm = std::hypot(norm, a[i][j]);
    if (!(norm > 0.0) || !std::isfinite(norm)) return qr;
    qr.column_scale[j] = norm;
    for (int i = 0; i < m; ++i) a[i][j] /= norm;
  }
  for (int k = 0; k < columns; ++k) {
    double norm = 0.0;
    for (int i = k; i < m; ++i) norm = std::hypot(norm, a[i][k]);
    const double alpha = a[k][k] > 0.0 ? -norm : norm;
    if (norm > 0.0) {
      a[k][k] -= alpha;
      double vv = 0.0;
      for (int i = k; i < m; ++i) vv += a[i][k] * a[i][k];
      if (vv > 0.0) {
        for (int j = k + 1; j < columns; ++j) {
          double dot = 0.0;
          for (int i = k; i < m; ++i) dot += a[i][k] * a[i][j];
          const double f = 2.0 * dot / vv;
          for (int i = k; i < m; ++i) a[i][j] -= f * a[i][k];
        }
        if (rhs != nullptr) {
          double dot = 0.0;
          for (int i = k; i < m; ++i) dot += a[i][k] * rhs[i];
          const double f = 2.0 * dot / vv;
          for (int i = k; i < m; ++i) rhs[i] -= f * a[i][k];
        }
      }
    }
    qr.r[k][k] = alpha;
    for (int j = k + 1; j < columns; ++j) qr.r[k][j] = a[k][j];
    if (rhs != nullptr) qr.qt_rhs[k] = rhs[k];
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
  const int n = qr.columns;
  if (n < 1) return std::numeric_limits<double>::infinity();
  double u[kUnknowns][kUnknowns];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) u[i][j] = qr.r[i][j];
  }
  // One-sided Jacobi: rotate pairs of columns until all are orthogonal; the
  // singular values are then the column lengths.
  for (int sweep = 0; sweep < kMaxJacobiSweeps; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        double alpha = 0.0, beta = 0.0, gamma = 0.0;
        for (int i = 0; i < n; ++i) {
          alpha += u[i][p] * u[i][p];
          beta += u[i][q] * u[i][q];
          gamma += u[i][p] * u[i][q];
        }
        if (!(std::fabs(gamma) > 1e-15 * std::sqrt(alpha * beta))) continue;
        rotated = true;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::hypot(1.0, zeta));
        const double c = 1.0 / std::hypot(1.0, t);
        const double s = c * t;
        for (int i = 0; i < n; ++i) {
          const double up = u[i][p];
          const double uq = u[i][q];
          u[i][p] = c * up - s * uq;
          u[i][q] = s * up + c * uq;
        }
      }
    }
    if (!rotated) break;
  }
  double largest = 0.0;
  double smallest = std::numeric_limits<double>::infinity();
  for (int j = 0; j < n; ++j) {
    double norm = 0.0;
    for (int i = 0; i < n; ++i) norm = std::hypot(norm, u[i][j]);
    largest = std::fmax(largest, norm);
    smallest = std::fmin(smallest, norm);
  }
  if (!(smallest > 0.0)) return std::numeric_limits<double>::infinity();
  return largest / smallest;
}

}  // namespace nf::report
