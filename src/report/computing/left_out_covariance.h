// The spread of the prediction a fit without one point makes at that point,
// for every point of a large set in time linear in their number.
//
// The outlier test (outliers.h) needs, for each point i, the covariance of
// the fit of the other points at that fit's parameters q_i:
//   C_i = A_i^-1 B_i A_i^-1,  A_i = sum_(k != i) j_k j_k^T,
//   B_i = sum_(k != i) v_k j_k j_k^T,
// j_k the derivatives of point k's modelled noise figure and v_k its
// effective variance, both at q_i (propagate_uncertainty of the others). The
// sums over all points are formed once at the fit of all points p, with
// their derivatives with respect to the parameters (central differences),
// so that the sums at q_i are taken to first order in q_i - p; point i's own
// term is evaluated at q_i exactly and taken out. Everything is held in the
// basis in which the sum of j j^T at p is the identity (the inverse R of the
// Householder QR of the Jacobian at p), so that the condition of the pattern
// is not squared. The error is of the order of |q_i - p|^2 relative to the
// prediction's variance.
#pragma once

#include <span>

#include "report/computing/least_squares.h"
#include "report/computing/uncertainty.h"
#include "report/vocabulary/matrix4.h"

namespace nf::report {

struct SymmetricMatrix {
  Matrix4 v;
};

struct LeftOutCovarianceSums {
  bool ok = false;
  NoiseParameters full;
  MeasurementUncertainty sigma;
  // The basis: a row of derivatives j is taken as basis^T j.
  double basis[kUnknowns][kUnknowns] = {};
  SymmetricMatrix a;              // sum of j j^T at full, in the basis
  SymmetricMatrix b;              // sum of v j j^T at full, in the basis
  SymmetricMatrix da[kUnknowns];  // derivative of a with respect to each parameter
  SymmetricMatrix db[kUnknowns];  // of b
};

// The sums of all points at full; ok false where the model is not defined
// at a point or the Jacobian is not of full rank.
LeftOutCovarianceSums left_out_covariance_sums(std::span<const SourcePoint> points,
                                               const NoiseParameters& full,
                                               const MeasurementUncertainty& sigma);

// The variance (dB^2) of the noise figure the fit without the point, at
// parameters without, predicts at the point (one of the points summed): the
// modelled_variance_db of the others' propagate_uncertainty at without, to
// first order in without - full. Not a number when not defined.
double left_out_prediction_variance(const LeftOutCovarianceSums& sums, const SourcePoint& point,
                                    const NoiseParameters& without);

}  // namespace nf::report
