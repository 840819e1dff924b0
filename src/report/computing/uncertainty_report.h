// What a fit's report says about how far to trust it: the uncertainties of
// the parameters, the pattern's diagnosis, the outlier test, the Monte Carlo
// check, the physical fit and the outlier rejection. compute_report fills it
// for every measurement set it fits, so every caller (one file, each
// frequency of a sweep) gets it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "report/computing/goodness_of_fit.h"
#include "report/computing/least_squares.h"
#include "report/computing/monte_carlo.h"
#include "report/computing/outliers.h"
#include "report/computing/pattern.h"
#include "report/computing/uncertainty.h"
#include "report/reading/measurements.h"
#include "services/real.h"

namespace nf::report {

inline constexpr std::uint64_t kDefaultSeed = 1;

// What the command line asks of every fit.
struct FitSettings {
  MeasurementUncertainty sigma;  // --sigma-nf, --sigma-gamma
  int monte_carlo_sets = 0;      // --monte-carlo; 0: none
  std::uint64_t seed = kDefaultSeed;
  bool has_seed = false;
  bool reject_outliers = false;  // --reject-outliers
  bool physical = false;         // --physical
};

// A measurement --reject-outliers left out: its number in the file (1 =
// first), its line and the test that dropped it.
struct DroppedMeasurement {
  int measurement = 0;
  long line = 0;
  Real mag;
  Real ang;
  Real Nfdb;
  double error_db = 0.0;
  double spread_db = 0.0;
  double ratio = 0.0;
};

struct UncertaintyReport {
  MeasurementUncertainty sigma;  // as declared
  Uncertainties uncertainties;   // at the fitted parameters
  GoodnessOfFit goodness;        // the residuals against the declared uncertainties
  PatternDiagnosis pattern;      // with the prediction at the fitted parameters
  // The leave-one-out outlier test (five measurements or more).
  bool outliers_tested = false;
  double outlier_factor = kOutlierFactor;
  OutlierScan outliers;
  // --reject-outliers: what was left out (the report is of the others).
  bool rejection_done = false;
  std::vector<DroppedMeasurement> dropped;
  // When some were dropped: the measurements kept, whose rows the report
  // holds (shown_measurements gives the set a renderer is to show).
  MeasurementSet kept;
  // --physical.
  bool physical_asked = false;
  bool physical_constrained = false;
  std::string physical_note;
  // --monte-carlo.
  bool has_monte_carlo = false;
  std::uint64_t seed = kDefaultSeed;
  MonteCarloSpread monte_carlo;

  // Four points on one curve (fitted, but hardly determined) or a warning.
  bool warned() const { return !pattern.determines_parameters() || !pattern.warnings.empty(); }
  // What --strict's refusal names.
  std::string warning() const {
    return pattern.warnings.empty() ? pattern.message : pattern.warnings.front().text;
  }
};

// Refuses (status 3, the pattern named with what to add) source points that
// cannot determine the four parameters, before any fit; what the refusal
// says begins with the fit's name (fit_name). For more than four points: the
// best circle through any four points meets them within the tolerance of
// pattern.h far more easily, so four points so diagnosed are fitted and
// warned instead.
InputError refuse_singular_pattern(std::span<const SourcePoint> points, const char* fit_name);
// The same with the diagnosis of the points' geometry made before.
InputError refuse_singular_pattern(const PatternDiagnosis& geometry, const char* fit_name);

// A failed four-point fit of four distinct points on one circle or line:
// the refusal names the pattern instead (with what to add); otherwise (two
// points the same, say) the fit's own failure.
InputError name_failed_pattern(std::span<const SourcePoint> points, const InputError& failure);

}  // namespace nf::report
