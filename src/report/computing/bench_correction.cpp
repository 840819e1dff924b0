// The bench options: files, the correction of one frequency's measurements,
// and its part of the table and of the JSON object.
#include "report/computing/bench_correction.h"

#include <cerrno>
#include <cmath>
#include <numbers>

#include "report/vocabulary/frequency.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

double degrees(Cplx z) {
  return angle_degrees(z);
}

}  // namespace

// Entry k of items, exact and rows describes the same measurement, because each pass either
// appends to all three or returns.
InputError correct_to_device(const Bench& bench, const std::vector<CorrectionStep>& steps,
                             const MeasurementSet& measured, const std::string& file_shown,
                             MeasurementSet& device, std::vector<CorrectedRow>& rows) {
  // The outputs are emptied before measured is read, so device must not be the same object as
  // measured.
  device = MeasurementSet{};
  rows.clear();
  device.items.reserve(measured.items.size());
  device.exact.reserve(measured.items.size());
  rows.reserve(measured.items.size());
  for (const Measurement& m : measured.items) {
    const std::string where = file_shown + ", line " + std::to_string(m.line) + ": ";
    Cplx gamma_s = polar_degrees(to_double(m.mag), to_double(m.ang));
    double f_measured = factor_from_db(to_double(m.Nfdb));
    // Measurements computed in double precision (the raw stage's) are taken
    // as computed, not as their singles.
    const std::size_t k = static_cast<std::size_t>(&m - measured.items.data());
    // measured.exact may be empty or shorter than the items; a measurement without an entry keeps
    // the values widened from its Real fields.
    if (k < measured.exact.size()) {
      const SourcePoint& e = measured.exact[k];
      const Cplx y(e.g, e.b);
      gamma_s = reflection_from_admittance(y);
      f_measured = factor_from_db(e.nf_db);
    }
    CorrectedRow row;
    InputError error = start_correction(gamma_s, f_measured, row.point);
    for (const CorrectionStep step : steps) {
      // Each step reads the point left by the step before it, so after the first refusal the
      // remaining steps are skipped and that message is kept.
      if (!error) error = step(bench, row.point);
    }
    if (!error) error = finish_correction(row.point);
    // The first refused measurement ends the whole set. device and rows then hold only the
    // measurements before it and must not be used.
    if (error) return refused(where + error.message);
    row.nf_measured_db = k < measured.exact.size() ? measured.exact[k].nf_db : to_double(m.Nfdb);
    row.nf_device_db = db_from_factor(row.point.f_device);
    row.ang_device_deg = degrees(row.point.gamma_device);
    Measurement d;
    d.line = m.line;
    // Rounded to the nearest single: a magnitude just below 1 may round to 1,
    // which the program's measurements never hold.
    if (!nearest_real(std::abs(row.point.gamma_device), d.mag) ||
        !nearest_real(row.ang_device_deg, d.ang) || !nearest_real(row.nf_device_db, d.Nfdb) ||
        !(d.mag < kOne)) {
      // The message prints the double, so it can show a value under 1: 0.99999999 has 1 as its
      // nearest single and is refused.
      return refused(where + "the source reflection at the device, magnitude " +
                     shortest(std::abs(row.point.gamma_device)) +
                     ", is not below 1 in the program's single precision");
    }
    device.items.push_back(d);
    device.exact.push_back(device_source_point(row.point));
    // device_source_point knows nothing of u_db, so the value is copied both into the exact point
    // and into the parallel list. The correction leaves it unchanged.
    if (k < measured.u_db.size()) {
      device.exact.back().u_db = measured.u_db[k];
      device.u_db.push_back(measured.u_db[k]);
    }
    rows.push_back(row);
  }
  return InputError{};
}

std::string interpolation_warning(const BenchReport& report) {
  std::string out;
  for (const InterpolatedFile& f : report.interpolated) {
    // Files whose phase step raises no warning add nothing, so the result stays empty when none of
    // them warns.
    if (!f.how.warned()) continue;
    if (!out.empty()) out += "; ";
    out += f.path + ": " + f.how.parameter + " turns " + printed("%.1f", f.how.phase_step_deg) +
           " degrees between " + format_frequency(f.how.low_hz) + " and " +
           format_frequency(f.how.high_hz) + " (more than " +
           printed("%.0f", kPhaseStepWarningDeg) + ")";
  }
  return out;
}

}  // namespace nf::report
