// What follows a fit of noisefit-report: how far to trust it.
#pragma once

#include <span>

#include "report/computing/leave_one_out.h"
#include "report/computing/pattern.h"
#include "report/computing/report.h"
#include "report/computing/uncertainty_report.h"

namespace nf::report {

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
