// The computations of noisefit-report: the fit (the dialogue's four-point
// fit for four measurements, least squares for more), residuals,
// leave-one-out predictions, the physical check, and the circle and
// noise-figure requests.
#pragma once

#include <cmath>
#include <complex>
#include <span>
#include <string>
#include <vector>

#include "noise/polar.h"
#include "report/computing/least_squares.h"
#include "report/computing/leave_one_out.h"
#include "report/computing/physical_check.h"
#include "report/computing/uncertainty_report.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/noise_parameters.h"
#include "services/complex.h"
#include "services/real.h"

namespace nf::report {

struct CircleRequest {
  std::string text;  // as given on the command line
  Real NFcir;
};

struct GammaRequest {
  std::string text;
  Real mag;
  Real ang;
};

struct Requests {
  std::vector<CircleRequest> circles;
  std::vector<GammaRequest> gammas;
  FitSettings fit;  // uncertainties, outliers, --physical
};

enum class Method { four_point, least_squares };

// Why compute_report refused to fit (its status 3).
enum class FitRefusal {
  none,
  singular,         // the source points do not determine the four parameters
  no_real_optimum,  // the measurements give gopt^2 < 0
  no_convergence,
  arithmetic,    // a refused operation of the program's arithmetic
  out_of_range,  // least-squares parameters beyond the program's numbers
};

struct CircleResult {
  Real NFcir;
  std::string text;
  bool below_minimum = false;
  bool failed = false;  // the computation was refused (failure message kept)
  std::string failure;
  Complex Gcir;
  Polar centre;
  Real radius;
};

struct Prediction {
  std::string text;
  Real mag;
  Real ang;
  bool failed = false;
  std::string failure;
  Real Nf;
};

// The results at one measurement.
struct MeasurementResult {
  Complex Gs;  // its source reflection coefficient, as the dialogue computes it
  double modelled_db = 0.0;
  double residual_db = 0.0;    // measured minus modelled
  LeftOutPrediction left_out;  // measured minus predicted by the fit without it
};

struct LeaveOneOutSummary {
  bool done = false;  // made for more than four measurements
  double max_db = 0.0;
  int worst = -1;  // index of the largest error
  int failed = 0;  // fits without one point that did not converge
  // Fits without one point made by a refit: every one up to kRefitUpTo
  // measurements; beyond, those where the series did not reach.
  int refits = 0;
};

// The report of one set of measurements (one device at one frequency).
struct Report {
  Method method = Method::four_point;
  FitRefusal refusal = FitRefusal::none;  // set with compute_report's status 3
  int iterations = 0;                     // Gauss-Newton corrections (least squares only)

  // The parameters as shown: single-precision values of the program.
  Real NFopt;
  Real r;
  Complex GAopt;
  Polar optimum;  // GAopt as magnitude and angle in degrees

  // The same parameters as machine values, for residuals and the check, in
  // the reflection form the four-point fit gives them in (Fmin, rn and
  // Gamma_opt; a least-squares fit's Gamma_opt is its NoiseParameters'
  // gamma_opt()).
  double fmin = 0.0;
  double rn = 0.0;
  std::complex<double> gamma_opt;

  // The machine values as the one noise-parameter type.
  NoiseParameters parameters() const { return noise_parameters_of_reflection(fmin, rn, gamma_opt); }

  std::vector<MeasurementResult> rows;  // one per measurement, in the file's order
  double rms_db = 0.0;
  LeaveOneOutSummary leave_one_out;

  PhysicalCheck check;

  std::vector<CircleResult> circles;
  std::vector<Prediction> predictions;

  UncertaintyReport uncertainty;
};

// A reflection coefficient as magnitude and angle in degrees
// (polar_for_display); the origin as 0 at angle 0, where the program's arc
// tangent refuses its arguments (a matched optimum or circle centre).
Polar shown_polar(Complex z);

// The source reflection coefficients of the measurements (polar_to_complex
// with RAD), as the dialogue computes them; the set's own when it has them.
std::vector<Complex> reflection_coefficients(const MeasurementSet& set);

// The source points of the measurements in the form of the least-squares fit,
// from the program's reflection coefficients (polar_to_complex with RAD);
// the set's exact points when it has them.
std::vector<SourcePoint> source_points(const MeasurementSet& set);
std::vector<SourcePoint> source_points(const MeasurementSet& set,
                                       const std::vector<Complex>& reflection);

// Each row's modelled noise figure and residual under p, and their RMS.
void set_residuals(std::span<const SourcePoint> points, const NoiseParameters& p, Report& report);

}  // namespace nf::report
