// Conversions between the admittance and the shown form, and the model's
// derivatives.
#include "report/computing/noise_forms.h"

#include <cmath>
#include <numbers>

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

const double kDbPerNeper = 10.0 / std::log(10.0);

double square(double v) {
  return v * v;
}

}  // namespace

ShownParameters shown_parameters(const AdmittanceParameters& p) {
  const CDouble yopt(p.gopt, p.bopt);
  const CDouble gopt = (1.0 - yopt) / (1.0 + yopt);
  ShownParameters shown;
  shown.nfmin_db = p.fmin > 0.0 ? 10.0 * std::log10(p.fmin) : std::nan("");
  shown.rn_ohm = kReferenceOhm * p.r;
  shown.gopt_mag = std::abs(gopt);
  shown.gopt_deg = std::arg(gopt) * 180.0 / std::numbers::pi;
  return shown;
}

AdmittanceParameters admittance_parameters(const ShownParameters& shown) {
  const CDouble gopt = std::polar(shown.gopt_mag, shown.gopt_deg * std::numbers::pi / 180.0);
  const CDouble yopt = (1.0 - gopt) / (1.0 + gopt);
  AdmittanceParameters p;
  p.fmin = std::pow(10.0, shown.nfmin_db / 10.0);
  p.r = shown.rn_ohm / kReferenceOhm;
  p.gopt = yopt.real();
  p.bopt = yopt.imag();
  return p;
}

SourcePoint source_point(CDouble gamma_s, double nf_db) {
  const CDouble y = (1.0 - gamma_s) / (1.0 + gamma_s);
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

bool noise_figure_gradient(const AdmittanceParameters& p, double g, double b,
                           double gradient[kUnknowns]) {
  const double dg = g - p.gopt;
  const double db = b - p.bopt;
  const double f = p.fmin + p.r / g * (dg * dg + db * db);
  if (!(f > 0.0) || !std::isfinite(f)) return false;
  const double w = kDbPerNeper / f;
  gradient[0] = w;
  gradient[1] = w * (dg * dg + db * db) / g;
  gradient[2] = w * (-2.0 * p.r * dg / g);
  gradient[3] = w * (-2.0 * p.r * db / g);
  return true;
}

double effective_variance(const AdmittanceParameters& p, double g, double b, double sigma_nf_db,
                          double sigma_gamma) {
  const double variance = square(sigma_nf_db);
  if (sigma_gamma == 0.0) return variance;
  const double dg = g - p.gopt;
  const double db = b - p.bopt;
  const double distance = dg * dg + db * db;
  const double f = p.fmin + p.r / g * distance;
  // dF/dg and dF/db; y is holomorphic in Gamma_s with |dy/dGamma| =
  // |1 + y|^2 / 2, so |grad_Gamma F|^2 = (Fg^2 + Fb^2) |dy/dGamma|^2 (the
  // Cauchy-Riemann equations).
  const double fg = p.r * (2.0 * dg / g - distance / (g * g));
  const double fb = p.r * 2.0 * db / g;
  const double dy_dgamma = 0.5 * std::norm(std::complex<double>(1.0 + g, b));
  const double per_component = kDbPerNeper / f * dy_dgamma;
  return variance + square(sigma_gamma * per_component) * (fg * fg + fb * fb);
}

void shown_derivatives(const AdmittanceParameters& p, Matrix4& t) {
  t = Matrix4{};
  t[0][0] = kDbPerNeper / p.fmin;
  t[1][1] = kReferenceOhm;
  const CDouble yopt(p.gopt, p.bopt);
  const CDouble gamma = (1.0 - yopt) / (1.0 + yopt);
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
    const double to_degrees = 180.0 / std::numbers::pi;
    t[3][2] = (conj_gamma * d_dg).imag() / (mag * mag) * to_degrees;
    t[3][3] = (conj_gamma * d_db).imag() / (mag * mag) * to_degrees;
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
