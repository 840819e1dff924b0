// The report of a frequency sweep.
#include "report/sweep_report.h"

#include <cmath>
#include <numbers>

#include "report/numbers.h"

namespace nf::report {

// Fits each frequency of a sweep separately, then checks the results together for a trend.
// fit_frequency clears its output and turns a nonzero status into a failure with its message, so
// one failed fit does not stop the others. report_sweep keeps one trend point per set, failed or
// not, so that flags and frequencies match by index.
void fit_frequency(const MeasurementSet& set, const Requests& requests, FrequencyReport& out) {
  out = FrequencyReport{};
  out.set = set;
  const InputError error = compute_report(out.set, requests, out.report);
  if (error.status != 0) {
    out.failed = true;
    out.failure = error.message;
  }
}

void report_sweep(const std::vector<MeasurementSet>& sets, const Requests& requests,
                  SweepReport& sweep) {
  sweep = SweepReport{};
  sweep.frequencies.resize(sets.size());
  std::vector<TrendPoint> points(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    FrequencyReport& f = sweep.frequencies[i];
    fit_frequency(sets[i], requests, f);
    TrendPoint& p = points[i];
    p.freq_hz = f.set.freq_hz;
    p.usable = !f.failed;
    if (f.failed) {
      ++sweep.failed;
      continue;
    }
    const Report& r = f.report;
    // r is normalised, so it is multiplied by the reference resistance to match rn_ohm: 0.2
    // becomes 10 ohm at 50 ohm.
    p.value = {to_double(r.NFopt), r.r_value * kReferenceOhm, r.gopt.real(), r.gopt.imag()};
    // The trend check weighs each frequency by its declared standard
    // uncertainties; those of Re and Im Gopt follow from |Gopt| and its angle
    // (their correlation left out).
    const Uncertainties& u = r.uncertainty.uncertainties;
    if (u.ok && std::isfinite(u.declared.gopt_deg)) {
      const double mag = std::abs(r.gopt);
      const double ang = std::arg(r.gopt);
      const double u_ang = u.declared.gopt_deg * std::numbers::pi / 180.0;
      // At angle 0, u_re is the magnitude's uncertainty alone and u_im is mag * u_ang: 0.5 with 2
      // degrees gives about 0.017.
      const double u_re =
          std::hypot(std::cos(ang) * u.declared.gopt_mag, mag * std::sin(ang) * u_ang);
      const double u_im =
          std::hypot(std::sin(ang) * u.declared.gopt_mag, mag * std::cos(ang) * u_ang);
      p.uncertainty = {u.declared.nfmin_db, u.declared.rn_ohm, u_re, u_im};
    }
  }
  sweep.trend = check_trend(points);
  for (std::size_t i = 0; i < sets.size() && i < sweep.trend.flags.size(); ++i) {
    sweep.frequencies[i].trend = sweep.trend.flags[i];
  }
}

}  // namespace nf::report
