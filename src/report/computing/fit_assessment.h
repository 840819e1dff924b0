// What follows a fit of noisefit-report: how far to trust it.
#pragma once

#include <functional>
#include <span>

#include "report/computing/leave_one_out.h"
#include "report/computing/left_out_covariance.h"
#include "report/computing/pattern.h"
#include "report/computing/report.h"
#include "report/computing/uncertainty_report.h"

namespace nf::report {

// After a fit: --physical (which may move the parameters onto the physical
// boundary, with the residuals and the check again), then the
// uncertainties, the diagnosis with its warnings, the outlier test and the
// Monte Carlo spread at the report's parameters.
// without_each: null, or fits_without_each(points, ...) for the outlier test;
// geometry: null, or diagnose_pattern(points) made before. beside: work of
// the caller's, done side by side with the uncertainties, the goodness of
// fit and the diagnosis, before the outlier test (which may take the fits
// without_each points to from it); it must not touch what they read (the
// points, the report's parameters) or write (the report's uncertainty part).
// sums: null, or (made by then) the sums of the outlier test
// (scan_outliers).
void add_uncertainty_report(std::span<const SourcePoint> points, const FitSettings& settings,
                            Report& report, const FitsWithoutEach* without_each = nullptr,
                            const PatternDiagnosis* geometry = nullptr,
                            const std::function<void()>& beside = {},
                            const LeftOutCovarianceSums* sums = nullptr);

}  // namespace nf::report
