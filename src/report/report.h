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
#include "report/least_squares.h"
#include "report/leave_one_out.h"
#include "report/measurements.h"
#include "report/uncertainty_report.h"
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

// A condition fails by more than this many of its own standard
// uncertainties before it is violated; within that it is not significant.
inline constexpr double kSignificantSigmas = 3.0;

enum class ConditionState {
  ok,               // the parameters satisfy it
  not_significant,  // they fail it by at most kSignificantSigmas standard uncertainties
  violated,         // by more, or its uncertainty is not known
};

// How far the fitted parameters lie inside one condition's region.
struct ConditionMargin {
  double margin = 0.0;  // Fmin - 1, r, 1 - |GAopt|, 4N - (Fmin - 1): negative outside
  double sigma = 0.0;   // its standard uncertainty from the fit's covariance; 0 not known
  ConditionState state = ConditionState::ok;
  // The margin in standard uncertainties; not a number when sigma is not known.
  double in_sigmas() const { return sigma > 0.0 ? margin / sigma : std::nan(""); }
};

// The conditions every linear noisy two-port satisfies, tested on the
// fitted parameters.
struct PhysicalCheck {
  double fmin = 0.0;
  double r = 0.0;
  double gamma_magnitude = 0.0;
  double invariant = 0.0;  // N = r (1 - |GAopt|^2) / |1 + GAopt|^2
  double ratio = 0.0;      // 4N / (Fmin - 1); not a number when Fmin <= 1
  bool fmin_ok = false;    // Fmin >= 1
  bool r_ok = false;       // r > 0
  bool gamma_ok = false;   // |GAopt| < 1
  bool bound_ok = false;   // Fmin - 1 <= 4N
  // The conditions the values fail, however little (what --physical
  // constrains).
  int violations() const {
    return static_cast<int>(!fmin_ok) + static_cast<int>(!r_ok) + static_cast<int>(!gamma_ok) +
           static_cast<int>(!bound_ok);
  }
  // In the order fmin, r, gamma, bound. check_physical sets every failed
  // condition violated; judge_significance weighs it by its uncertainty.
  ConditionMargin margins[4];
  // The conditions violated (what the report and --strict name), and those
  // failed within their uncertainty.
  int significant_violations() const { return count(ConditionState::violated); }
  int not_significant() const { return count(ConditionState::not_significant); }
  int count(ConditionState state) const {
    int n = 0;
    for (const ConditionMargin& m : margins) n += static_cast<int>(m.state == state);
    return n;
  }
};

inline constexpr const char* kConditionFmin = "Fmin >= 1";
inline constexpr const char* kConditionR = "r > 0";
inline constexpr const char* kConditionGamma = "|GAopt| < 1";
inline constexpr const char* kConditionBound = "Fmin - 1 <= 4N";
// The names in the order of PhysicalCheck::margins.
inline constexpr const char* kConditionNames[4] = {kConditionFmin, kConditionR, kConditionGamma,
                                                   kConditionBound};

PhysicalCheck check_physical(double fmin, double r, std::complex<double> gopt);

// Weighs each failed condition of check (of the parameters p) by its standard
// uncertainty, propagated from u's covariance of the admittance form to the
// condition's margin: violated only beyond kSignificantSigmas of it. Without
// a covariance (u not ok) every failed condition stays violated.
void judge_significance(PhysicalCheck& check, const AdmittanceParameters& p,
                        const Uncertainties& u);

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

  // The same parameters as machine values, for residuals and the check.
  double fmin = 0.0;
  double r_value = 0.0;
  std::complex<double> gopt;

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
void set_residuals(std::span<const SourcePoint> points, const AdmittanceParameters& p,
                   Report& report);

// Status 3 with a message when the fit fails. The I/O layer must have been
// started (start_io): the solver of the four-point fit writes its messages on
// unit 0.
InputError compute_report(const MeasurementSet& set, const Requests& requests, Report& report);

}  // namespace nf::report
