// The raw stage: a bench's Y factors to noise figures at the tuner plane.
#include "report/computing/raw_stage.h"

#include <cmath>
#include <numbers>

#include "report/vocabulary/frequency.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"

namespace nf::report {

// Loads the tuner and ENR files a raw measurement file needs, then rewrites each frequency's
// readings as noise figures with their source reflections and uncertainties. apply_raw_stage loads
// the bench once and converts the frequencies in turn, stopping at the first refusal. The
// conversion reads the raw readings and leaves them in place, so the same set can be converted
// again with a changed bench, as the budget and the Monte Carlo do. Each report keeps a row per
// converted reading and a pointer to the bench.
InputError load_raw_bench(const RawOptions& options, const MeasurementFile& file,
                          const std::string& file_shown, RawBench& bench) {
  bench = RawBench{};
  bench.options = options;
  const bool raw_layout = file.layout.raw != RawKind::none;
  if (raw_layout && !options.any()) {
    return refused(file_shown, file.layout.option_line,
                   std::string("raw bench data (") +
                       (file.layout.raw == RawKind::y_factor ? "Y" : "HOTCOLD") +
                       "): give the tuner calibration (--tuner) and the ENR table (--enr)");
  }
  if (!raw_layout && options.any()) {
    return refused(file_shown, 0,
                   "--tuner and --enr read raw bench data: an option line with Y or HOTCOLD "
                   "(the file holds noise figures)");
  }
  // Noise figures without raw options are no error: the bench stays empty apart from its options.
  if (!raw_layout) return InputError{};
  InputError error = read_tuner_file(options.tuner, bench.tuner);
  if (error) return error;
  // Listed only after a successful read, so a failing ENR table leaves just the tuner file here.
  bench.files_read.push_back(options.tuner);
  error = read_enr_table(options.enr, bench.enr);
  if (error) return error;
  bench.files_read.push_back(options.enr);
  return InputError{};
}

InputError raw_to_noise_figures(const RawBench& bench, const std::string& file_shown,
                                MeasurementSet& set, RawReport& report) {
  report = RawReport{};
  // A pointer, not a copy: the bench must outlive every use of the report.
  report.bench = &bench;
  report.freq_hz = set.freq_hz;
  // The three lists are rebuilt together and run parallel to the rows. After a refusal they hold
  // only the readings before the refused one.
  set.items.clear();
  set.exact.clear();
  set.u_db.clear();
  set.items.reserve(set.raw.size());
  set.exact.reserve(set.raw.size());
  double enr_db = 0.0;
  double enr_u_db = 0.0;
  // Looked up once, as all readings of a set share its frequency; an error here therefore names no
  // reading's line.
  InputError error = enr_at(bench.enr, set.freq_hz, enr_db, enr_u_db);
  if (error) return error;
  for (const RawReading& reading : set.raw) {
    const std::string where = file_shown + ", line " + std::to_string(reading.line) + ": ";
    RawRow row;
    row.reading = reading;
    row.enr_db = enr_db;
    row.enr_u_db = enr_u_db;
    RawInputs in;
    error = tuner_state_at(bench.tuner, reading.state, set.freq_hz, in.state, row.tuner_at);
    if (error) return refused(where + error.message);
    in.gamma_ns = bench.options.gamma_ns;
    in.enr_db = enr_db;
    in.t_ambient = bench.options.t_ambient;
    in.y = reading.y;
    error = raw_noise_factor(in, row.steps);
    if (error) {
      return refused(where + "state " + std::to_string(reading.state) + " at " +
                     frequency_text(set.freq_hz) + ": " + error.message);
    }
    const RawSteps& s = row.steps;
    // raw_noise_factor lets an F below 1 through. Such a value still has a figure in dB (0.625 is
    // -2.04 dB) and is kept, while zero or less has no logarithm.
    if (!(s.f > 0.0) || !std::isfinite(s.f)) {
      return refused(where + "the noise factor " + shortest(s.f) + " is not positive");
    }
    const double nf_db = db_from_factor(s.f);
    const double ang_deg = angle_degrees(s.gamma_s);
    Measurement m;
    m.line = reading.line;
    // A magnitude below 1 in double can still round up to 1 in single precision, as 0.99999999
    // does, hence the second check on the rounded value.
    if (!nearest_real(std::abs(s.gamma_s), m.mag) || !nearest_real(ang_deg, m.ang) ||
        !nearest_real(nf_db, m.Nfdb) || !(m.mag < kOne)) {
      return refused(where + "the source reflection magnitude " + shortest(std::abs(s.gamma_s)) +
                     " is not below 1 in the program's single precision");
    }
    // Its uncertainty: the Y factor's and the ENR's, combined.
    const RawSensitivity d = raw_sensitivity(s, enr_db);
    const double sigma_enr =
        bench.options.sigma_enr_db >= 0.0 ? bench.options.sigma_enr_db : enr_u_db;
    // The Y part is kept apart from the total because the budget's tuner part refits with it
    // alone.
    row.u_y_db = std::fabs(d.per_y_db) * bench.options.sigma_y_db;
    row.u_enr_db = std::fabs(d.per_enr_db) * sigma_enr;
    // Independent errors add as a root sum of squares: 0.03 and 0.04 dB give 0.05.
    row.u_db = std::hypot(row.u_y_db, row.u_enr_db);
    set.u_db.push_back(row.u_db);
    set.items.push_back(m);
    const Cplx y = admittance_from_reflection(s.gamma_s);
    // Carries the unrounded double values, with the source as an admittance, beside the single
    // precision item.
    set.exact.push_back(SourcePoint{y.real(), y.imag(), nf_db, row.u_db});
    // Low gain only marks the line for a warning; the reading still goes to the fit.
    if (low_state_gain(s)) report.low_gain_lines.push_back(reading.line);
    report.rows.push_back(row);
  }
  // The angles in items are now computed from the tuner state, not taken from the file.
  set.angles_as_read = false;
  return InputError{};
}

InputError apply_raw_stage(const RawOptions& options, const std::string& file_shown,
                           MeasurementFile& file, RawBench& bench,
                           std::vector<RawReport>& reports) {
  reports.clear();
  InputError error = load_raw_bench(options, file, file_shown, bench);
  if (error || file.layout.raw == RawKind::none) return error;
  // Sized before the loop, so reports[i] belongs to frequency i. After a refusal the later entries
  // remain at their defaults.
  reports.resize(file.frequencies.size());
  for (std::size_t i = 0; i < file.frequencies.size(); ++i) {
    error = raw_to_noise_figures(bench, file_shown, file.frequencies[i], reports[i]);
    if (error) return error;
  }
  return InputError{};
}

std::string low_gain_warning(const RawReport& report, const std::string& file_shown) {
  if (report.low_gain_lines.empty()) return "";
  std::string lines;
  for (const long line : report.low_gain_lines) {
    lines += (lines.empty() ? "" : ", ") + std::to_string(line);
  }
  return file_shown + " at " + format_frequency(report.freq_hz) +
         ": the tuner state's available gain is below " + printed("%.0f", kLowStateGainDb) +
         " dB (line" + (report.low_gain_lines.size() == 1 ? " " : "s ") + lines +
         "): the noise source hardly reaches the receiver, the measurement carries little "
         "information";
}

}  // namespace nf::report
