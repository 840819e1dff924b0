// The fit of one measurement set and everything noisefit-report says of it.
#pragma once

#include <vector>

#include "report/computing/pattern.h"
#include "report/computing/report.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

// Status 3 with a message when the fit fails. The I/O layer must have been
// started (start_io): the solver of the four-point fit writes its messages on
// unit 0.
InputError compute_report(const MeasurementSet& set, const Requests& requests, Report& report);

// What the analysis of a fit (complete_report) takes from the fit.
struct FitBasis {
  std::vector<SourcePoint> points;  // the set's source points, in its order
  NoiseParameters least_squares;    // the free least-squares solution (more than four points)
  PatternDiagnosis geometry;        // diagnose_pattern(points)
};

// compute_report in two steps, for a caller that wants the parameters now
// and what follows them later (or never): compute_fit makes the fit, its
// refusals and residuals (the report's parameters, rows' residuals and
// rms_db), complete_report then everything else compute_report makes of the
// report. The two give exactly compute_report's report; requests'
// reject_outliers and extent are not looked at (compute_report's own).
InputError compute_fit(const MeasurementSet& set, const Requests& requests, Report& report,
                       FitBasis& basis);
void complete_report(const Requests& requests, const FitBasis& basis, Report& report);

// compute_report with --reject-outliers: the report of the measurements the
// rejection rule keeps, with the dropped ones listed.
InputError compute_report_without_outliers(const MeasurementSet& set, const Requests& requests,
                                           Report& report);

// The measurements whose rows the report holds: set, or the ones
// --reject-outliers kept of it.
const MeasurementSet& shown_measurements(const MeasurementSet& set, const Report& report);

}  // namespace nf::report
