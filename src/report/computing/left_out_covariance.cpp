// The sums of the points' derivatives at the fit of all points, their
// first-order change, and the prediction variance without one point.
#include "report/computing/left_out_covariance.h"

#include <cmath>
#include <functional>
#include <memory>

#include "report/computing/noise_forms.h"
#include "report/computing/small_qr.h"
#include "report/vocabulary/parallel_blocks.h"

namespace nf::report {
namespace {

constexpr int kN = kUnknowns;
// The central differences step of each parameter, relative (at least
// kSmallestStep absolute): about the cube root of the rounding.
constexpr double kRelativeStep = 1e-5;
constexpr double kSmallestStep = 1e-7;

double component(const NoiseParameters& p, int l) {
  switch (l) {
    case 0:
      return p.fmin;
    case 1:
      return p.rn;
    case 2:
      return p.g_opt;
    default:
      return p.b_opt;
  }
}

NoiseParameters moved(NoiseParameters p, int l, double by) {
  switch (l) {
    case 0:
      p.fmin += by;
      break;
    case 1:
      p.rn += by;
      break;
    case 2:
      p.g_opt += by;
      break;
    default:
      p.b_opt += by;
      break;
  }
  return p;
}

// The derivatives of the point at p in the basis, and its effective
// variance; false where the model is not defined.
bool term(const NoiseParameters& p, const SourcePoint& s, const MeasurementUncertainty& sigma,
          const double basis[kN][kN], double t[kN], double& v) {
  double j[kN];
  if (!noise_figure_gradient(p, s.g, s.b, j)) return false;
  for (int c = 0; c < kN; ++c) {
    double sum = 0.0;
    for (int k = 0; k <= c; ++k) sum += j[k] * basis[k][c];
    t[c] = sum;
  }
  v = effective_variance(p, s.g, s.b, point_sigma_db(s, sigma.sigma_nf_db), sigma.sigma_gamma);
  return std::isfinite(v);
}

void add_outer(SymmetricMatrix& m, const double t[kN], double weight) {
  for (int a = 0; a < kN; ++a) {
    for (int b = a; b < kN; ++b) m.v[a][b] += weight * t[a] * t[b];
  }
}

void fill_lower(SymmetricMatrix& m) {
  for (int a = 0; a < kN; ++a) {
    for (int b = 0; b < a; ++b) m.v[a][b] = m.v[b][a];
  }
}

// Cholesky solution of m x = rhs; false when m is not positive definite.
bool solve_positive(SymmetricMatrix m, const double rhs[kN], double x[kN]) {
  double l[kN][kN] = {};
  for (int j = 0; j < kN; ++j) {
    double d = m.v[j][j];
    for (int k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    l[j][j] = std::sqrt(d);
    for (int i = j + 1; i < kN; ++i) {
      double v = m.v[i][j];
      for (int k = 0; k < j; ++k) v -= l[i][k] * l[j][k];
      l[i][j] = v / l[j][j];
    }
  }
  double y[kN];
  for (int i = 0; i < kN; ++i) {
    double v = rhs[i];
    for (int k = 0; k < i; ++k) v -= l[i][k] * y[k];
    y[i] = v / l[i][i];
  }
  for (int i = kN - 1; i >= 0; --i) {
    double v = y[i];
    for (int k = i + 1; k < kN; ++k) v -= l[k][i] * x[k];
    x[i] = v / l[i][i];
  }
  return true;
}

}  // namespace

LeftOutCovarianceSums left_out_covariance_sums(std::span<const SourcePoint> points,
                                               const NoiseParameters& full,
                                               const MeasurementUncertainty& sigma) {
  LeftOutCovarianceSums sums;
  sums.full = full;
  sums.sigma = sigma;
  const int m = static_cast<int>(points.size());
  if (m < kN) return sums;
  // The basis: D^-1 R^-1 of the scaled QR of the Jacobian at full.
  {
    const auto storage = std::make_unique<double[][kN]>(static_cast<std::size_t>(m));
    double(*jacobian)[kN] = storage.get();
    for (int i = 0; i < m; ++i) {
      const SourcePoint& s = points.data()[i];
      if (!noise_figure_gradient(full, s.g, s.b, jacobian[i])) return sums;
    }
    const SmallQr qr = factor_scaled(jacobian, nullptr, m, kN);
    Matrix4 rinv;
    if (!invert_r(qr, rinv)) return sums;
    for (int k = 0; k < kN; ++k) {
      for (int c = 0; c < kN; ++c) sums.basis[k][c] = rinv[k][c] / qr.column_scale[k];
    }
  }
  double step[kN];
  for (int l = 0; l < kN; ++l) {
    step[l] = std::fmax(kRelativeStep * std::fabs(component(full, l)), kSmallestStep);
  }
  NoiseParameters plus[kN];
  NoiseParameters minus[kN];
  for (int l = 0; l < kN; ++l) {
    plus[l] = moved(full, l, step[l]);
    minus[l] = moved(full, l, -step[l]);
  }
  SymmetricMatrix a_plus[kN], a_minus[kN], b_plus[kN], b_minus[kN];
  // The sums of each parameter set over all the points, in their order: the
  // nine sets side by side (each sum on its own).
  struct SumsAt {
    const NoiseParameters* p;
    SymmetricMatrix* a;
    SymmetricMatrix* b;
    bool ok = true;
  };
  SumsAt sets[1 + 2 * kN] = {{&full, &sums.a, &sums.b}};
  for (int l = 0; l < kN; ++l) {
    sets[1 + 2 * l] = {&plus[l], &a_plus[l], &b_plus[l]};
    sets[2 + 2 * l] = {&minus[l], &a_minus[l], &b_minus[l]};
  }
  std::function<void()> tasks[1 + 2 * kN];
  for (int k = 0; k < 1 + 2 * kN; ++k) {
    tasks[k] = [&, k] {
      SumsAt& set = sets[k];
      const NoiseParameters p = *set.p;
      SymmetricMatrix a;  // kept apart from the other sets' until the end
      SymmetricMatrix b;
      for (int i = 0; i < m; ++i) {
        double t[kN];
        double v = 0.0;
        if (!term(p, points.data()[i], sigma, sums.basis, t, v)) {
          set.ok = false;
          return;
        }
        add_outer(a, t, 1.0);
        add_outer(b, t, v);
      }
      *set.a = a;
      *set.b = b;
    };
  }
  run_side_by_side(tasks);
  for (const SumsAt& set : sets) {
    if (!set.ok) return sums;
  }
  for (int l = 0; l < kN; ++l) {
    const double over = 1.0 / (2.0 * step[l]);
    for (int a = 0; a < kN; ++a) {
      for (int b = a; b < kN; ++b) {
        sums.da[l].v[a][b] = (a_plus[l].v[a][b] - a_minus[l].v[a][b]) * over;
        sums.db[l].v[a][b] = (b_plus[l].v[a][b] - b_minus[l].v[a][b]) * over;
      }
    }
  }
  sums.ok = true;
  return sums;
}

double left_out_prediction_variance(const LeftOutCovarianceSums& sums, const SourcePoint& point,
                                    const NoiseParameters& without) {
  const double nan = std::nan("");
  if (!sums.ok) return nan;
  double t[kN];
  double v = 0.0;
  if (!term(without, point, sums.sigma, sums.basis, t, v)) return nan;
  double change[kN];
  for (int l = 0; l < kN; ++l) change[l] = component(without, l) - component(sums.full, l);
  SymmetricMatrix a;
  SymmetricMatrix b;
  for (int r = 0; r < kN; ++r) {
    for (int c = r; c < kN; ++c) {
      double av = sums.a.v[r][c] - t[r] * t[c];
      double bv = sums.b.v[r][c] - v * t[r] * t[c];
      for (int l = 0; l < kN; ++l) {
        av += sums.da[l].v[r][c] * change[l];
        bv += sums.db[l].v[r][c] * change[l];
      }
      a.v[r][c] = av;
      b.v[r][c] = bv;
    }
  }
  fill_lower(a);
  fill_lower(b);
  // t^T A^-1 B A^-1 t = w^T B w with A w = t.
  double w[kN];
  if (!solve_positive(a, t, w)) return nan;
  const double variance = quadratic(w, b.v, w);
  return std::isfinite(variance) ? variance : nan;
}

}  // namespace nf::report
