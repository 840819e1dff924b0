// The report of a frequency sweep: every frequency fitted on its own, by the
// one function that fits one frequency (fit_frequency), then the trend check
// across the frequencies.
//
// fit_frequency is the place where whatever belongs to one frequency is
// added: corrections of the measurements before the fit, quantities computed
// from the fit; the sweep only gathers its results. The frequencies run side
// by side (frequency_blocks.h): fit_frequency writes nothing but its out.
#pragma once

#include <string>
#include <vector>

#include "report/computing/report.h"
#include "report/computing/trend.h"
#include "report/reading/measurements.h"
#include "report/vocabulary/frequency_blocks.h"

namespace nf::report {

// The results at one frequency.
struct FrequencyReport {
  MeasurementSet set;  // the measurements fitted (set.freq_hz their frequency)
  bool failed = false;
  std::string failure;  // why the fit failed (compute_report's message)
  Report report;        // the report, when not failed
  TrendFlag trend;      // this frequency's place in the trend check
};

// Fits one frequency: compute_report with the requests. A failed fit is kept
// in out (failed, failure), not returned: the other frequencies go on.
void fit_frequency(const MeasurementSet& set, const Requests& requests, FrequencyReport& out);
// The same with the measurements moved into out (no copy of a large set).
void fit_frequency(MeasurementSet&& set, const Requests& requests, FrequencyReport& out);

struct SweepReport {
  std::vector<FrequencyReport> frequencies;  // in increasing frequency
  TrendResult trend;
  int failed = 0;  // frequencies whose fit failed
};

// Every frequency of the sets (in increasing frequency, as read), side by
// side on several threads when the sweep is large enough, and the trend
// check of the fitted ones; the same to the bit whatever the threads.
void report_sweep(const std::vector<MeasurementSet>& sets, const Requests& requests,
                  SweepReport& sweep);
// The same with each set moved into its frequency's report (sets are left
// empty).
void report_sweep(std::vector<MeasurementSet>&& sets, const Requests& requests, SweepReport& sweep);

// The size of a sweep, for its blocks of frequencies side by side.
SweepSize sweep_size(const std::vector<MeasurementSet>& sets);
SweepSize sweep_size(const SweepReport& sweep);

}  // namespace nf::report
