// The fit of one measurement set and everything noisefit-report says of it.
#pragma once

#include "report/computing/report.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

// Status 3 with a message when the fit fails. The I/O layer must have been
// started (start_io): the solver of the four-point fit writes its messages on
// unit 0.
InputError compute_report(const MeasurementSet& set, const Requests& requests, Report& report);

// compute_report with --reject-outliers: the report of the measurements the
// rejection rule keeps, with the dropped ones listed.
InputError compute_report_without_outliers(const MeasurementSet& set, const Requests& requests,
                                           Report& report);

// The measurements whose rows the report holds: set, or the ones
// --reject-outliers kept of it.
const MeasurementSet& shown_measurements(const MeasurementSet& set, const Report& report);

}  // namespace nf::report
