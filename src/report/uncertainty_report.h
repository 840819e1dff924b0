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

#include "report/goodness_of_fit.h"
#include "report/least_squares.h"
#include "report/measurements.h"
#include "report/outliers.h"
#include "report/pattern.h"
#include "report/uncertainty.h"
#include "services/real.h"

namespace nf::report {

struct Report;
struct Requests;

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

// compute_report with --reject-outliers: the report of the measurements the
// rejection rule keeps, with the dropped ones listed.
InputError compute_report_without_outliers(const MeasurementSet& set, const Requests& requests,
                                           Report& report);

// The measurements whose rows the report holds: set, or the ones
// --reject-outliers kept of it.
const MeasurementSet& shown_measurements(const MeasurementSet& set, const Report& report);

// After a fit: --physical (which may move the parameters onto the physical
// boundary, with the residuals and the check again), then the
// uncertainties, the diagnosis with its warnings, the outlier test and the
// Monte Carlo spread at the report's parameters.
// without_each: null, or fits_without_each(points, ...) for the outlier test;
// geometry: null, or diagnose_pattern(points) made before.
void add_uncertainty_report(std::span<const SourcePoint> points, const FitSettings& settings,
                            Report& report, const FitsWithoutEach* without_each = nullptr,
                            const PatternDiagnosis* geometry = nullptr);

}  // namespace nf::report
