// The shown form of the noise parameters, the two forms of a source point,
// and the derivatives of the modelled noise figure that the uncertainty,
// planner, outlier and physical-fit code share.
//
// The fit works in the admittance form (NoiseParameters); the user sees
// NFmin in dB, Rn in ohm (Rn = 50 rn) and Gamma_opt as magnitude and angle.
#pragma once

#include <complex>

#include "report/computing/least_squares.h"
#include "report/vocabulary/matrix4.h"

namespace nf::report {

// The shown view of NoiseParameters as one value: NFmin in dB, Rn in ohm
// and Gamma_opt as magnitude and angle in degrees, the form the parameters
// are written in (NFMIN_DB,RN_OHM,MAG@ANG of --device and --receiver), the
// rows of shown_derivatives and the planner's device. shown_parameters is the
// view, noise_parameters_of_shown its inverse.
struct ShownParameters {
  double nfmin_db = 0.0;
  double rn_ohm = 0.0;
  double gamma_opt_mag = 0.0;
  double gamma_opt_deg = 0.0;
};

ShownParameters shown_parameters(const NoiseParameters& p);
NoiseParameters noise_parameters_of_shown(const ShownParameters& shown);

// A source reflection coefficient as the fit's source admittance, and back.
SourcePoint source_point(std::complex<double> gamma_s, double nf_db);
std::complex<double> source_gamma(const SourcePoint& point);

// The derivatives of the modelled noise figure (dB) at a source admittance
// with respect to (fmin, r, gopt, bopt); false where the noise factor is not
// positive.
bool noise_figure_gradient(const NoiseParameters& p, double g, double b,
                           double gradient[kUnknowns]);

// The derivatives of the shown parameters (rows: nfmin_db, rn_ohm, gamma_opt_mag,
// gamma_opt_deg) with respect to the admittance form (columns: fmin, r, gopt,
// bopt). At |Gopt| = 0 the magnitude row holds |dGamma/dg|, |dGamma/db| and
// the angle row is not a number.
void shown_derivatives(const NoiseParameters& p, Matrix4& t);

// The variance of a measured noise figure (dB^2) when the noise figure has a
// standard uncertainty sigma_nf_db and each component of Gamma_s one of
// sigma_gamma: sigma_nf^2 + sigma_gamma^2 |grad_Gamma NF|^2 (the source
// error carried to first order into the noise figure, the "effective
// variance" of the point).
double effective_variance(const NoiseParameters& p, double g, double b, double sigma_nf_db,
                          double sigma_gamma);

}  // namespace nf::report
