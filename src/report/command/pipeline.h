// The fit of noisefit-report, once for every form of run: read, correct,
// fit, render, write. A file of one frequency (no option line) is a sweep of
// one frequency, shown in the single-frequency form; the phases are
// pipeline.cpp's small functions over one Run (run.h), the stages before the
// fit bench_stages.h's rows, the outputs output_formats.h's rows, the checks
// that end a run strict_checks.h's rows.
#pragma once

#include "report/command/options.h"
#include "report/command/report_streams.h"

namespace nf::report {

// Runs the fit that options ask for and returns the exit status: 0, 2 (input
// refused), 3 (a fit failed) or 4 (--strict).
int run_fit(const Options& options, const ReportStreams& streams);

}  // namespace nf::report
