/*
 * Computes noise factors in double precision and converts between doubles and the program's own
 * number types, so tests can compare the two.
 */
#include "support/noise_model.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "services/real_double.h"
#include "textio/format.h"

namespace nf::testing {

double to_double(nf::Real value) {
  return nf::real_to_double(value);
}

CDouble to_cdouble(nf::Complex value) {
  return {to_double(value.re), to_double(value.im)};
}

nf::Real real_from_decimal(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return nf::real_const(text);
}

double model_noise_factor(double fmin, double r, CDouble gopt, CDouble gs) {
  const double distance = std::norm(gs - gopt);
  const double source = 1.0 - std::norm(gs);
  const double optimum = std::norm(1.0 + gopt);
  return fmin + 4.0 * r * distance / (source * optimum);
}

double model_noise_figure_db(double nfmin_db, double r, CDouble gopt, CDouble gs) {
  const double fmin = std::pow(10.0, nfmin_db / 10.0);
  return 10.0 * std::log10(model_noise_factor(fmin, r, gopt, gs));
}

std::string fixed_field(nf::Real value, int width, int decimals) {
  char out[64] = {};
  nf::edit_fixed(value, width, decimals, out);
  // The width must be from 0 to 64, the size of out.
  return std::string(out, static_cast<std::size_t>(width));
}

}  // namespace nf::testing
