// The computations of noisefit-report: the fit (the dialogue's four-point
// fit for four measurements, least squares for more), residuals,
// leave-one-out predictions, the physical check, and the circle and
// noise-figure requests.
#pragma once

#include <complex>
#include <string>

#include "noise/polar.h"
#include "report/least_squares.h"
#include "report/measurements.h"
#include "services/complex.h"
#include "services/real.h"

namespace nf::report {

inline constexpr int kMaxRequests = 32;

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
  CircleRequest circles[kMaxRequests];
  int circle_count = 0;
  GammaRequest gammas[kMaxRequests];
  int gamma_count = 0;
};

enum class Method { four_point, least_squares };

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
  int violations() const {
    return static_cast<int>(!fmin_ok) + static_cast<int>(!r_ok) + static_cast<int>(!gamma_ok) +
           static_cast<int>(!bound_ok);
  }
};

inline constexpr const char* kConditionFmin = "Fmin >= 1";
inline constexpr const char* kConditionR = "r > 0";
inline constexpr const char* kConditionGamma = "|GAopt| < 1";
inline constexpr const char* kConditionBound = "Fmin - 1 <= 4N";

PhysicalCheck check_physical(double fmin, double r, std::complex<double> gopt);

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

struct Report {
  Method method = Method::four_point;
  int iterations = 0;  // Gauss-Newton corrections (least squares only)

  // The parameters as shown: single-precision values of the program.
  Real NFopt;
  Real r;
  Complex GAopt;
  Polar optimum;  // GAopt as magnitude and angle in degrees

  // The same parameters as machine values, for residuals and the check.
  double fmin = 0.0;
  double r_value = 0.0;
  std::complex<double> gopt;

  double residual_db[kMaxMeasurements] = {};  // measured minus modelled
  double modelled_db[kMaxMeasurements] = {};
  double rms_db = 0.0;

  bool has_leave_one_out = false;
  bool loo_ok[kMaxMeasurements] = {};
  double loo_error_db[kMaxMeasurements] = {};  // measured minus predicted without it
  double loo_max_db = 0.0;
  int loo_worst = -1;  // index of the largest error
  int loo_failed = 0;  // fits without one point that did not converge

  PhysicalCheck check;

  CircleResult circles[kMaxRequests];
  int circle_count = 0;
  Prediction predictions[kMaxRequests];
  int prediction_count = 0;
};

// The source points of the measurements in the form of the least-squares fit,
// from the program's reflection coefficients (polar_to_complex with RAD).
void source_points(const MeasurementSet& set, SourcePoint points[]);

// Status 3 with a message when the fit fails. The I/O layer must have been
// started (start_io): the solver of the four-point fit writes its messages on
// unit 0.
InputError compute_report(const MeasurementSet& set, const Requests& requests, Report& report);

}  // namespace nf::report
