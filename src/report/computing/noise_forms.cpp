// Conversions between the admittance and the shown form, and the model's
// derivatives.
#include "report/computing/noise_forms.h"

#include <cmath>
#include <numbers>

#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

const double kDbPerNeper = 10.0 / std::log(10.0);

double square(double v) {
  return v * v;
}

}  // namespace

ShownParameters shown_parameters(const NoiseParameters& p) {
  const CDouble yopt(p.g_opt, p.b_opt);
  const CDouble gopt = reflection_from_admittance(yopt);
  ShownParameters shown;
  shown.nfmin_db = p.fmin > 0.0 ? db_from_factor(p.fmin) : std::nan("");
  shown.rn_ohm = rn_ohm_from_normalised(p.rn);
  shown.gamma_opt_mag = std::abs(gopt);
  shown.gamma_opt_deg = angle_degrees(gopt);
  return shown;
}

NoiseParameters noise_parameters_of_shown(const ShownParameters& shown) {
  const CDouble gopt = polar_degrees(shown.gamma_opt_mag, shown.gamma_opt_deg);
  const CDouble yopt = admittance_from_reflection(gopt);
  NoiseParameters p;
  p.fmin = factor_from_db(shown.nfmin_db);
  p.rn = rn_normalised_from_ohm(shown.rn_ohm);
  p.g_opt = yopt.real();
  p.b_opt = yopt.imag();
  return p;
}

SourcePoint source_point(CDouble gamma_s, double nf_db) {
  const CDouble y = admittance_from_reflection(gamma_s);
  return SourcePoint{y.real(), y.imag(), nf_db};
}

CDouble source_gamma(const SourcePoint& point) {
  // (1 - y) / (1 + y) written out: the library's complex division guards
  // against overflow at a cost the diagnosis need not pay.
  const double g = point.g;
  const double b = point.b;
  const double denominator = (1.0 + g) * (1.0 + g) + b * b;
  return CDouble((1.0 - g * g - b * b) / denominator, -2.0 * b / denominator);
}

bool noise_figure_gradient(const NoiseParameters& p, double g, double b,
                           double gradient[kUnknowns]) {
  const double dg = g - p.g_opt;
  const double db = b - p.b_opt;
  const double f = p.fmin + p.rn / g * (dg * dg + db * db);
  if (!(f > 0.0) || !std::isfinite(f)) return false;
  const double w = kDbPerNeper / f;
  gradient[0] = w;
  gradient[1] = w * (dg * dg + db * db) / g;
  gradient[2] = w * (-2.0 * p.rn * dg / g);
  gradient[3] = w * (-2.0 * p.rn * db / g);
  return true;
}

double effective_variance(const NoiseParameters& p, double g, double b, double sigma_nf_db,
                          double sigma_gamma) {
  const double variance = square(sigma_nf_db);
  if (sigma_gamma == 0.0) return variance;
  const double dg = g - p.g_opt;
  const double db = b - p.b_opt;
  const double distance = dg * dg + db * db;
  const double f = p.fmin + p.rn / g * distance;
  // dF/dg and dF/db; y is holomorphic in Gamma_s with |dy/dGamma| =
  // |1 + y|^2 / 2, so |grad_Gamma F|^2 = (Fg^2 + Fb^2) |dy/dGamma|^2 (the
  // Cauchy-Riemann equations).
  const double fg = p.rn * (2.0 * dg / g - distance / (g * g));
  const double fb = p.rn * 2.0 * db / g;
  const double dy_dgamma = 0.5 * std::norm(std::complex<double>(1.0 + g, b));
  const double per_component = kDbPerNeper / f * dy_dgamma;
  return variance + square(sigma_gamma * per_component) * (fg * fg + fb * fb);
}

void shown_derivatives(const NoiseParameters& p, Matrix4& t) {
  t = Matrix4{};
  t[0][0] = kDbPerNeper / p.fmin;
  t[1][1] = kReferenceOhm;
  const CDouble yopt(p.g_opt, p.b_opt);
  const CDouble gamma = reflection_from_admittance(yopt);
  // dGamma/dy = -2 / (1 + y)^2 = c; Gamma is holomorphic in y, so
  // dGamma/dg = c and dGamma/db = j c.
  const CDouble c = -2.0 / ((1.0 + yopt) * (1.0 + yopt));
  const CDouble d_dg = c;
  const CDouble d_db = CDouble(0.0, 1.0) * c;
  const double mag = std::abs(gamma);
  if (mag > 0.0) {
    // d|G| = Re(conj(G) dG) / |G|; d arg G = Im(conj(G) dG) / |G|^2.
    const CDouble conj_gamma = std::conj(gamma);
    t[2][2] = (conj_gamma * d_dg).real() / mag;
    t[2][3] = (conj_gamma * d_db).real() / mag;
    t[3][2] = (conj_gamma * d_dg).imag() / (mag * mag) * kDegreesPerRadian;
    t[3][3] = (conj_gamma * d_db).imag() / (mag * mag) * kDegreesPerRadian;
  } else {
    // At the centre the magnitude moves by |dGamma| and the angle is not
    // defined.
    t[2][2] = std::abs(d_dg);
    t[2][3] = std::abs(d_db);
    t[3][2] = std::nan("");
    t[3][3] = std::nan("");
  }
}

}  // namespace nf::report
