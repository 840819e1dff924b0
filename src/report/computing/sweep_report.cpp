// The report of a frequency sweep.
#include "report/computing/sweep_report.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "report/computing/compute_report.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/parallel_blocks.h"
#include "report/vocabulary/units.h"

namespace nf::report {

namespace {

void add_frequency(const MeasurementSet& set, SweepSize& size) {
  ++size.frequencies;
  size.measurements += set.items.size();
  size.largest = std::max(size.largest, set.items.size());
}

}  // namespace

SweepSize sweep_size(const std::vector<MeasurementSet>& sets) {
  SweepSize size;
  for (const MeasurementSet& set : sets) add_frequency(set, size);
  return size;
}

SweepSize sweep_size(const SweepReport& sweep) {
  SweepSize size;
  for (const FrequencyReport& f : sweep.frequencies) add_frequency(f.set, size);
  return size;
}

void fit_frequency(const MeasurementSet& set, const Requests& requests, FrequencyReport& out) {
  out = FrequencyReport{};
  out.set = set;
  const InputError error = compute_report(out.set, requests, out.report);
  if (error) {
    out.failed = true;
    out.failure = error.message;
  }
}

void report_sweep(const std::vector<MeasurementSet>& sets, const Requests& requests,
                  SweepReport& sweep) {
  sweep = SweepReport{};
  sweep.frequencies.resize(sets.size());
  // The frequencies side by side, each writing only its own report.
  for_each_block(sets.size(), frequencies_per_block(sweep_size(sets)),
                 [&](std::size_t first, std::size_t last) {
                   for (std::size_t i = first; i < last; ++i) {
                     fit_frequency(sets[i], requests, sweep.frequencies[i]);
                   }
                 });
  std::vector<TrendPoint> points(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const FrequencyReport& f = sweep.frequencies[i];
    TrendPoint& p = points[i];
    p.freq_hz = f.set.freq_hz;
    p.usable = !f.failed;
    if (f.failed) {
      ++sweep.failed;
      continue;
    }
    const Report& r = f.report;
    p.value = {to_double(r.NFopt), rn_ohm_from_normalised(r.rn), std::abs(r.gamma_opt),
               angle_degrees(r.gamma_opt)};
    // The trend check weighs each frequency by its declared standard
    // uncertainties.
    const Uncertainties& u = r.uncertainty.uncertainties;
    if (u.ok && std::isfinite(u.declared.gamma_opt_deg)) {
      p.uncertainty = {u.declared.nfmin_db, u.declared.rn_ohm, u.declared.gamma_opt_mag,
                       u.declared.gamma_opt_deg};
    }
  }
  sweep.trend = check_trend(points);
  for (std::size_t i = 0; i < sets.size() && i < sweep.trend.flags.size(); ++i) {
    sweep.frequencies[i].trend = sweep.trend.flags[i];
  }
}

}  // namespace nf::report
