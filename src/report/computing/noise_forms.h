// The two forms of the noise parameters and of a source point, and the
// derivatives of the modelled noise figure that the uncertainty, planner,
// outlier and physical-fit code share.
//
// The fit works in the admittance form of least_squares.h; the user sees
// NFmin in dB, Rn in ohm (Rn = 50 r) and Gopt as magnitude and angle.
#pragma once

#include <complex>

#include "report/computing/least_squares.h"
#include "report/vocabulary/matrix4.h"

namespace nf::report {

// The parameters as shown.
struct ShownParameters {
  double nfmin_db = 0.0;
  double rn_ohm = 0.0;
  double gopt_mag = 0.0;
  double gopt_deg = 0.0;
};

ShownParameters shown_parameters(const AdmittanceParameters& p);
AdmittanceParameters admittance_parameters(const ShownParameters& shown);

// A source reflection coefficient as the fit's source admittance, and back.
SourcePoint source_point(std::complex<double> gamma_s, double nf_db);
std::complex<double> source_gamma(const SourcePoint& point);

// The derivatives of the modelled noise figure (dB) at a source admittance
// with respect to (fmin, r, gopt, bopt); false where the noise factor is not
// positive.
bool noise_figure_gradient(const AdmittanceParameters& p, double g, double b,
                           double gradient[kUnknowns]);

// The derivatives of the shown parameters (rows: nfmin_db, rn_ohm, gopt_mag,
// gopt_deg) with respect to the admittance form (columns: fmin, r, gopt,
// bopt). At |Gopt| = 0 the magnitude row holds |dGamma/dg|, |dGamma/db| and
// the angle row is not a number.
void shown_derivatives(const AdmittanceParameters& p, Matrix4& t);

// The variance of a measured noise figure (dB^2) when the noise figure has a
// standard uncertainty sigma_nf_db and each component of Gamma_s one of
// sigma_gamma: sigma_nf^2 + sigma_gamma^2 |grad_Gamma NF|^2 (the source
// error carried to first order into the noise figure, the "effective
// variance" of the point).
double effective_variance(const AdmittanceParameters& p, double g, double b, double sigma_nf_db,
                          double sigma_gamma);

}  // namespace nf::report
