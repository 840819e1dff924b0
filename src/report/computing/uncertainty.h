// How far to trust the fitted noise parameters: linear propagation of the
// measurement uncertainties through the model at the solution, the estimate
// from the residuals, and a Monte Carlo check.
//
// Linear propagation. The fit (fit_least_squares; the four-point fit is the
// square case of the same equations) minimises the unweighted sum of squared
// dB residuals, so its parameters move with the measured noise figures as
//   dp = (J^T J)^-1 J^T dNF,
// J the derivatives of the modelled noise figures (dB) with respect to
// (fmin, r, gopt, bopt) at the solution. With V the covariance of the
// measured noise figures the covariance of the parameters is
//   C = (J^T J)^-1 J^T V J (J^T J)^-1,
// carried to the shown parameters by their derivatives. V is diagonal: the
// declared noise-figure variance plus, for a declared source-reflection
// uncertainty, that error carried to first order into the noise figure (the
// effective variance of each point; effective_variance in noise_forms.h).
// The errors-in-variables problem is not solved: the fit itself stays the
// unweighted one, and the sandwich form above is its covariance.
#pragma once

#include <cstdint>
#include <span>

#include "report/computing/least_squares.h"
#include "report/computing/noise_forms.h"
#include "report/vocabulary/matrix4.h"

namespace nf::report {

struct MeasurementUncertainty {
  double sigma_nf_db = 0.05;  // standard uncertainty of a noise figure
  double sigma_gamma = 0.0;   // of each component of Gamma_s
};

// One standard uncertainty of each shown parameter.
struct ParameterUncertainty {
  double nfmin_db = 0.0;
  double rn_ohm = 0.0;
  double gamma_opt_mag = 0.0;
  double gamma_opt_deg = 0.0;  // not a number when |Gopt| is 0
};

struct Uncertainties {
  // False when the model's derivatives are singular at the solution (the
  // points do not determine the parameters) or not defined at a point.
  bool ok = false;
  ParameterUncertainty declared;  // from the declared measurement uncertainties
  // More than four points: the estimate from the residuals, with
  // s^2 = sum of squared residuals / (N - 4) in place of the declared
  // noise-figure variance.
  bool has_residual_estimate = false;
  int degrees_of_freedom = 0;
  double residual_sigma_db = 0.0;  // s (weighted: in units of the points' own uncertainties)
  ParameterUncertainty from_residuals;
  // The fit was weighted by the points' own uncertainties (fit_weights).
  bool weighted = false;
  // Every point has its own uncertainty (SourcePoint::u_db), from low to high.
  bool own_u = false;
  double own_u_low_db = 0.0;
  double own_u_high_db = 0.0;
  // The covariance of the shown parameters (nfmin_db, rn_ohm, gamma_opt_mag,
  // gamma_opt_deg) from the declared uncertainties.
  Matrix4 covariance;
  // The same of the admittance form (fmin, r, gopt, bopt).
  Matrix4 admittance_covariance;
  // More than four points: (J^T J)^-1 carried to the shown parameters, whose
  // diagonal times s^2 gives from_residuals.
  Matrix4 shown_unit_covariance;
};

// The uncertainties of the parameters fitted to points (their nf_db the
// measured values) at the solution p.
Uncertainties propagate_uncertainty(std::span<const SourcePoint> points, const NoiseParameters& p,
                                    const MeasurementUncertainty& sigma);

// propagate_uncertainty's result for other measured noise figures at the
// same source points (and their own uncertainties) and parameters, from
// at_points, its result for the points as measured: only the estimate from
// the residuals depends on the measured values, and only it is made again.
// The same to the bit as propagate_uncertainty(points, p, sigma).
Uncertainties with_measured_values(const Uncertainties& at_points,
                                   std::span<const SourcePoint> points, const NoiseParameters& p);

// The covariance of the admittance form alone (Uncertainties'
// admittance_covariance, as propagate_uncertainty forms it, without the
// rest); false where propagate_uncertainty's would not be ok.
bool admittance_covariance(std::span<const SourcePoint> points, const NoiseParameters& p,
                           const MeasurementUncertainty& sigma, Matrix4& covariance);

// The variance (dB^2) of the noise figure the fit predicts at g + j b from
// the covariance of the admittance form at p; not a number where the model
// is not defined.
double modelled_variance_db(const Matrix4& admittance_covariance, const NoiseParameters& p,
                            double g, double b);

// The variance (dB^2) of the noise figure the fit predicts at a source
// admittance g + j b, from u.admittance_covariance at p; not a number when
// u is not ok or the model is not defined there.
double modelled_variance_db(const Uncertainties& u, const NoiseParameters& p, double g, double b);

}  // namespace nf::report
