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

// Fits each frequency of a sweep independently and in parallel, then runs one serial trend check
// over the results. Both report_sweep overloads go through fit_and_check, differing only in
// whether fit_frequency copies or takes over each set. One index ties a set, its report, its trend
// point and its flag together, so a failed frequency keeps its slot. The size totals set how many
// frequencies share a block.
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

void fit_frequency(MeasurementSet&& set, const Requests& requests, FrequencyReport& out) {
  // Clearing out first drops results of an earlier use, so set must not refer to out.set.
  out = FrequencyReport{};
  out.set = std::move(set);
  const InputError error = compute_report(out.set, requests, out.report);
  if (error) {
    out.failed = true;
    out.failure = error.message;
  }
}

void fit_frequency(const MeasurementSet& set, const Requests& requests, FrequencyReport& out) {
  MeasurementSet copy = set;
  fit_frequency(std::move(copy), requests, out);
}

namespace {

// Every frequency fitted (fit(i, its report)) side by side, each writing
// only its own report, then the trend check of the fitted ones.
template <typename Fit>
void fit_and_check(std::size_t count, SweepSize size, const Fit& fit, SweepReport& sweep) {
  sweep = SweepReport{};
  sweep.frequencies.resize(count);
  for_each_block(count, frequencies_per_block(size), [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) fit(i, sweep.frequencies[i]);
  });
  std::vector<TrendPoint> points(count);
  for (std::size_t i = 0; i < count; ++i) {
    const FrequencyReport& f = sweep.frequencies[i];
    TrendPoint& p = points[i];
    p.freq_hz = f.set.freq_hz;
    // A failed fit still gets a point, marked unusable, so that flags line up with frequencies by
    // index.
    p.usable = !f.failed;
    if (f.failed) {
      ++sweep.failed;
      continue;
    }
    const Report& r = f.report;
    // The order must match the trend check's parameter indices: NFmin, Rn, optimum magnitude,
    // optimum angle.
    p.value = {to_double(r.NFopt), rn_ohm_from_normalised(r.rn), std::abs(r.gamma_opt),
               angle_degrees(r.gamma_opt)};
    // The trend check weighs each frequency by its declared standard
    // uncertainties.
    const Uncertainties& u = r.uncertainty.uncertainties;
    // An infinite angle uncertainty would make this frequency's own angle threshold infinite, and
    // no deviation would be flagged. All four uncertainties are then left unset together.
    if (u.ok && std::isfinite(u.declared.gamma_opt_deg)) {
      p.uncertainty = {u.declared.nfmin_db, u.declared.rn_ohm, u.declared.gamma_opt_mag,
                       u.declared.gamma_opt_deg};
    }
  }
  sweep.trend = check_trend(points);
  for (std::size_t i = 0; i < count && i < sweep.trend.flags.size(); ++i) {
    sweep.frequencies[i].trend = sweep.trend.flags[i];
  }
}

}  // namespace

void report_sweep(const std::vector<MeasurementSet>& sets, const Requests& requests,
                  SweepReport& sweep) {
  fit_and_check(
      sets.size(), sweep_size(sets),
      [&](std::size_t i, FrequencyReport& out) { fit_frequency(sets[i], requests, out); }, sweep);
}

void report_sweep(std::vector<MeasurementSet>&& sets, const Requests& requests,
                  SweepReport& sweep) {
  // sweep_size runs before fit_and_check starts, while the sets still hold their measurements;
  // after the moves it would count none.
  fit_and_check(
      sets.size(), sweep_size(sets),
      [&](std::size_t i, FrequencyReport& out) {
        // Each index is visited once, so no two threads move from the same set.
        fit_frequency(std::move(sets[i]), requests, out);
      },
      sweep);
}

}  // namespace nf::report
