// Linear propagation of the measurement uncertainties and the Monte Carlo
// spread of refitted parameters.
#include "report/computing/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "report/computing/small_qr.h"
#include "report/vocabulary/normal_deviates.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

double square(double v) {
  return v * v;
}

// C_shown = T C T^T.
Matrix4 carry(const Matrix4& t, const Matrix4& c) {
  return product_transposed(product(t, c), t);
}

ParameterUncertainty standard_uncertainties(const Matrix4& c, double factor) {
  ParameterUncertainty u;
  u.nfmin_db = std::sqrt(c[0][0] * factor);
  u.rn_ohm = std::sqrt(c[1][1] * factor);
  u.gamma_opt_mag = std::sqrt(c[2][2] * factor);
  u.gamma_opt_deg = std::sqrt(c[3][3] * factor);
  return u;
}

}  // namespace

namespace {

// Rows of a system of m points: on the stack for the usual sets, on the heap
// beyond.
class ScratchRows {
 public:
  explicit ScratchRows(int m) {
    if (m > kInlineRows) heap_ = std::make_unique<double[][kUnknowns]>(static_cast<std::size_t>(m));
  }
  double (*rows())[kUnknowns] { return heap_ ? heap_.get() : inline_; }

 private:
  static constexpr int kInlineRows = 64;
  double inline_[kInlineRows][kUnknowns];
  std::unique_ptr<double[][kUnknowns]> heap_;
};

class ScratchValues {
 public:
  explicit ScratchValues(int m) {
    if (m > kInlineValues) heap_ = std::make_unique<double[]>(static_cast<std::size_t>(m));
  }
  double* values() { return heap_ ? heap_.get() : inline_; }

 private:
  static constexpr int kInlineValues = 64;
  double inline_[kInlineValues];
  std::unique_ptr<double[]> heap_;
};

// The covariance of the admittance form from the declared uncertainties
// (declared) and, when unit is given, (J^T J)^-1; false when the
// derivatives are not defined at a point or singular.
bool admittance_covariances(std::span<const SourcePoint> points, const NoiseParameters& p,
                            const MeasurementUncertainty& sigma, Matrix4& declared, Matrix4* unit) {
  const int m = static_cast<int>(points.size());
  // A weighted fit (fit_weights): its rows and the covariance's middle carry
  // the weights.
  const std::vector<double> weight = fit_weights(points);
  const bool weighted = !weight.empty();
  // The derivatives are needed after the factorisation (which overwrites
  // its rows) only for a middle of its own at each point; otherwise they are
  // factored in place.
  const bool keep_jacobian = weighted || sigma.sigma_gamma != 0.0;
  ScratchRows jacobian_storage(keep_jacobian ? m : 0);
  ScratchRows work_storage(m);
  ScratchValues variance_storage(m);
  double(*work)[kUnknowns] = work_storage.rows();
  double(*jacobian)[kUnknowns] = keep_jacobian ? jacobian_storage.rows() : work;
  double* variance = variance_storage.values();
  for (int i = 0; i < m; ++i) {
    const SourcePoint& s = points.data()[i];
    if (!noise_figure_gradient(p, s.g, s.b, jacobian[i])) return false;
    const double w = weighted ? weight[static_cast<std::size_t>(i)] : 1.0;
    if (keep_jacobian) {
      for (int j = 0; j < kUnknowns; ++j) {
        work[i][j] = weighted ? w * jacobian[i][j] : jacobian[i][j];
      }
    }
    variance[i] =
        effective_variance(p, s.g, s.b, point_sigma_db(s, sigma.sigma_nf_db), sigma.sigma_gamma);
  }
  const SmallQr qr = factor_scaled(work, nullptr, m, kUnknowns);
  Matrix4 rinv;
  if (!invert_r(qr, rinv)) return false;

  // In the scaled columns Js = Q R: the covariance is
  // R^-1 (Q^T V Q) R^-T, and Q = Js R^-1.
  Matrix4 middle;
  if (sigma.sigma_gamma == 0.0 && !weighted) {
    for (int j = 0; j < kUnknowns; ++j) middle[j][j] = variance[0];
  } else {
    // q_i = (row i of J, times its weight) D^-1 R^-1 (row i of Q), D^-1 R^-1
    // formed once.
    const auto work_row = [&](int i, int k) {
      return weighted ? weight[static_cast<std::size_t>(i)] * jacobian[i][k] : jacobian[i][k];
    };
    double scaled_rinv[kUnknowns][kUnknowns];
    for (int k = 0; k < kUnknowns; ++k) {
      for (int c = 0; c < kUnknowns; ++c) scaled_rinv[k][c] = rinv[k][c] / qr.column_scale[k];
    }
    for (int i = 0; i < m; ++i) {
      double q[kUnknowns];
      for (int c = 0; c < kUnknowns; ++c) {
        double sum = 0.0;
        for (int k = 0; k <= c; ++k) sum += work_row(i, k) * scaled_rinv[k][c];
        q[c] = sum;
      }
      // Weighted: Q^T W^1/2 V W^1/2 Q, each row's weight once more.
      const double wv =
          weighted ? variance[i] * square(weight[static_cast<std::size_t>(i)]) : variance[i];
      for (int a = 0; a < kUnknowns; ++a) {
        for (int b = a; b < kUnknowns; ++b) middle[a][b] += wv * q[a] * q[b];
      }
    }
    for (int a = 0; a < kUnknowns; ++a) {
      for (int b = 0; b < a; ++b) middle[a][b] = middle[b][a];
    }
  }
  for (int a = 0; a < kUnknowns; ++a) {
    for (int b = 0; b < kUnknowns; ++b) {
      const double scale = qr.column_scale[a] * qr.column_scale[b];
      declared[a][b] = quadratic(rinv[a], middle, rinv[b]) / scale;
      if (unit != nullptr) (*unit)[a][b] = dot(rinv[a], rinv[b]) / scale;
    }
  }
  return true;
}

// The estimate from the residuals of the points at p (u's degrees of
// freedom and shown_unit_covariance set).
void estimate_from_residuals(std::span<const SourcePoint> points, const NoiseParameters& p,
                             const std::vector<double>& weight, Uncertainties& u) {
  const int m = static_cast<int>(points.size());
  double residual_squares = 0.0;
  for (int i = 0; i < m; ++i) {
    const SourcePoint& s = points.data()[i];
    double residual = s.nf_db - model_noise_figure_db(p, s.g, s.b);
    if (u.weighted) residual *= weight[static_cast<std::size_t>(i)];
    residual_squares += residual * residual;
  }
  const double s2 = residual_squares / u.degrees_of_freedom;
  u.residual_sigma_db = std::sqrt(s2);
  u.from_residuals = standard_uncertainties(u.shown_unit_covariance, s2);
}

}  // namespace

Uncertainties propagate_uncertainty(std::span<const SourcePoint> points, const NoiseParameters& p,
                                    const MeasurementUncertainty& sigma) {
  Uncertainties u;
  const int m = static_cast<int>(points.size());
  if (m < kUnknowns || !(p.fmin > 0.0)) return u;
  const std::vector<double> weight = fit_weights(points);
  u.weighted = !weight.empty();
  u.own_u = true;
  for (int i = 0; i < m; ++i) {
    const double own = points.data()[i].u_db;
    u.own_u = u.own_u && own > 0.0;
    u.own_u_low_db = i == 0 ? own : std::fmin(u.own_u_low_db, own);
    u.own_u_high_db = i == 0 ? own : std::fmax(u.own_u_high_db, own);
  }
  Matrix4 declared;
  Matrix4 unit;  // (J^T J)^-1
  if (!admittance_covariances(points, p, sigma, declared, &unit)) return u;
  u.admittance_covariance = declared;
  Matrix4 t;
  shown_derivatives(p, t);
  u.covariance = carry(t, declared);
  u.declared = standard_uncertainties(u.covariance, 1.0);
  if (m > kUnknowns) {
    u.shown_unit_covariance = carry(t, unit);
    u.has_residual_estimate = true;
    u.degrees_of_freedom = m - kUnknowns;
    estimate_from_residuals(points, p, weight, u);
  }
  u.ok = true;
  return u;
}

Uncertainties with_measured_values(const Uncertainties& at_points,
                                   std::span<const SourcePoint> points, const NoiseParameters& p) {
  Uncertainties u = at_points;
  if (!u.ok || !u.has_residual_estimate) return u;
  estimate_from_residuals(points, p, fit_weights(points), u);
  return u;
}

bool admittance_covariance(std::span<const SourcePoint> points, const NoiseParameters& p,
                           const MeasurementUncertainty& sigma, Matrix4& covariance) {
  if (static_cast<int>(points.size()) < kUnknowns || !(p.fmin > 0.0)) return false;
  return admittance_covariances(points, p, sigma, covariance, nullptr);
}

double modelled_variance_db(const Matrix4& admittance_covariance, const NoiseParameters& p,
                            double g, double b) {
  double gradient[kUnknowns];
  if (!noise_figure_gradient(p, g, b, gradient)) return std::nan("");
  return quadratic(gradient, admittance_covariance, gradient);
}

double modelled_variance_db(const Uncertainties& u, const NoiseParameters& p, double g, double b) {
  double gradient[kUnknowns];
  if (!u.ok || !noise_figure_gradient(p, g, b, gradient)) return std::nan("");
  return quadratic(gradient, u.admittance_covariance, gradient);
}

}  // namespace nf::report
