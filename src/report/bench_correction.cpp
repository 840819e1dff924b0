// The bench options: files, the correction of one frequency's measurements,
// and its part of the table and of the JSON object.
#include "report/bench_correction.h"

#include <cerrno>
#include <cmath>
#include <numbers>

#include "report/files.h"
#include "report/frequency.h"
#include "report/names.h"
#include "report/numbers.h"
#include "report/printed.h"

namespace nf::report {
namespace {

// Reads one optional file of the bench. An empty path means the part was not given: that is
// success (status 0), and slot keeps the value it had. slot is pointed at file only once the read
// has succeeded, so file must live as long as whoever uses slot, and files_read lists just the
// paths that were really read.
InputError read_part(const std::string& path, TwoPortFile& file, const TwoPortFile*& slot,
                     std::vector<std::string>& files_read) {
  if (path.empty()) return InputError{};
  const InputError error = read_two_port(path, file);
  if (error.status != 0) return error;
  slot = &file;
  files_read.push_back(path);
  return InputError{};
}

// The phase of z in degrees, between -180 and 180: std::arg gives radians, so 0 + 1i comes out as
// 90.
double degrees(Cplx z) {
  return std::arg(z) * 180.0 / std::numbers::pi;
}

// Writes z as one JSON value, both as real and imaginary part and as magnitude and angle in
// degrees. Inside an object the caller writes the key first.
void complex_json(JsonWriter& w, Cplx z) {
  w.begin_object();
  w.key("re");
  w.number(z.real());
  w.key("im");
  w.number(z.imag());
  w.key("mag");
  w.number(std::abs(z));
  w.key("ang");
  w.number(degrees(z));
  w.end_object();
}

}  // namespace

// Fills bench from the paths, in the order input network, device, receiver, output network, and
// stops at the first error with the later parts unread. The pointers in bench.files lead into
// bench itself, so a filled bench must stay where it is: a copy's pointers would still lead into
// the first one.
InputError load_bench(const BenchPaths& paths, LoadedBench& bench) {
  bench.paths = paths;
  bench.files.t_ambient = paths.t_ambient;
  // The pairs of the bench options (--receiver needs --dut ...) are the
  // option table's, refused with the command line.
  const bool receiver = !paths.receiver.empty();
  InputError error = read_part(paths.input_network, bench.input_network, bench.files.input_network,
                               bench.files_read);
  if (error.status != 0) return error;
  error = read_part(paths.dut, bench.dut, bench.files.dut, bench.files_read);
  if (error.status != 0) return error;
  if (receiver) {
    // The receiver option is either a text of parameters or the name of a file. Parameters are
    // tried first, and a text that parses as such is never looked up as a file, so at most one of
    // receiver_fixed and receiver_file is set here.
    const InputError as_parameters =
        parse_receiver_parameters(paths.receiver, bench.receiver_fixed);
    if (as_parameters.status == 0) {
      bench.files.receiver_fixed = &bench.receiver_fixed;
    } else {
      // Decides which error the user sees. A text with "," or "@" that names no existing file was
      // most likely meant as parameters, so the parser's message is returned. If a file of that
      // name exists, or the text has neither character, it is read as a file and any error is
      // about that file.
      const bool looks_like_parameters = paths.receiver.find_first_of(",@") != std::string::npos;
      if (looks_like_parameters && check_input_file(paths.receiver).error == ENOENT) {
        return as_parameters;
      }
      bench.receiver_is_file = true;
      error = read_part(paths.receiver, bench.receiver_file, bench.files.receiver_file,
                        bench.files_read);
      if (error.status != 0) return error;
    }
  }
  error = read_part(paths.output_network, bench.output_network, bench.files.output_network,
                    bench.files_read);
  if (error.status != 0) return error;
  // Checked last, because the check takes all the parts together.
  return check_bench(bench.files);
}

// Moves every measurement from the plane where it was taken to the device. On success
// device.items, device.exact and rows each hold one entry per measured item, in the same order,
// which the table and the JSON rely on when they index them. The first point that fails ends the
// work and leaves them partly filled. device must not be the same object as measured, since it is
// emptied before measured is walked.
InputError correct_to_device(const BenchFiles& files, double freq_hz,
                             const MeasurementSet& measured, const std::string& file_shown,
                             MeasurementSet& device, std::vector<CorrectedRow>& rows,
                             std::vector<InterpolatedFile>& interpolated) {
  // The bench is worked out once for the frequency and then shared by all the points.
  Bench bench;
  const InputError at = bench_at(files, freq_hz, bench);
  if (at.status != 0) return at;
  interpolated.clear();
  const auto note = [&interpolated](const char* role, const TwoPortFile* file,
                                    const Interpolation& how) {
    // A part that was not given has a null file and gets no note; nor does a file that did not
    // have to be read between two of its frequencies.
    if (file != nullptr && how.between) interpolated.push_back({role, file->path, how});
  };
  note("input network", files.input_network, bench.input_network_at);
  note("device", files.dut, bench.dut_at);
  note("receiver", files.receiver_file, bench.receiver_at);
  note("output network", files.output_network, bench.output_network_at);
  device = MeasurementSet{};
  rows.clear();
  device.items.reserve(measured.items.size());
  device.exact.reserve(measured.items.size());
  rows.reserve(measured.items.size());
  for (const Measurement& m : measured.items) {
    const std::string where = file_shown + ", line " + std::to_string(m.line) + ": ";
    Cplx gamma_s = std::polar(to_double(m.mag), to_double(m.ang) * std::numbers::pi / 180.0);
    // From dB to a linear noise factor: 3 dB gives about 1.995, 10 dB gives 10.
    double f_measured = std::pow(10.0, to_double(m.Nfdb) / 10.0);
    // Measurements computed in double precision (the raw stage's) are taken
    // as computed, not as their singles.
    const std::size_t k = static_cast<std::size_t>(&m - measured.items.data());
    // exact may be empty or shorter than items; points beyond its end keep the values made from
    // their singles.
    if (k < measured.exact.size()) {
      const SourcePoint& e = measured.exact[k];
      const Cplx y(e.g, e.b);
      // The reflection coefficient of a normalised admittance: y = 1 is a match and gives 0, y = 3
      // gives (1 - 3) / (1 + 3) = -0.5.
      gamma_s = (1.0 - y) / (1.0 + y);
      f_measured = std::pow(10.0, e.nf_db / 10.0);
    }
    CorrectedRow row;
    const InputError error = correct_point(bench, gamma_s, f_measured, row.point);
    if (error.status != 0) return refused(where + error.message);
    // Taken from the same source as f_measured above, but directly in dB, so no rounding from a
    // power and a logarithm creeps in.
    row.nf_measured_db = k < measured.exact.size() ? measured.exact[k].nf_db : to_double(m.Nfdb);
    row.nf_device_db = 10.0 * std::log10(row.point.f_device);
    row.ang_device_deg = degrees(row.point.gamma_device);
    Measurement d;
    // Keeps the line of the measurement it came from, so it can still be traced to the input.
    d.line = m.line;
    // Rounded to the nearest single: a magnitude just below 1 may round to 1,
    // which the program's measurements never hold.
    if (!nearest_real(std::abs(row.point.gamma_device), d.mag) ||
        !nearest_real(row.ang_device_deg, d.ang) || !nearest_real(row.nf_device_db, d.Nfdb) ||
        !(d.mag < kOne)) {
      // A magnitude of 0.99999999, for instance, is below 1 as a double, but its nearest single is
      // 1, so it is refused here. The message shows the double, which is why it may print a value
      // below 1.
      return refused(where + "the source reflection at the device, magnitude " +
                     shortest(std::abs(row.point.gamma_device)) +
                     ", is not below 1 in the program's single precision");
    }
    // Both are appended together so that one index fits both: items has the rounded singles, exact
    // the point in double precision.
    device.items.push_back(d);
    device.exact.push_back(device_source_point(row.point));
    rows.push_back(row);
  }
  return InputError{};
}

// Loads the bench, settles the frequency and corrects the measurements, in that order. The report
// keeps pointers to bench and measured, so both must outlive it and stay in place.
InputError prepare_bench(const BenchPaths& paths, const GivenFrequency& freq,
                         const std::string& merge_in, const std::string& file_shown,
                         const MeasurementSet& measured, LoadedBench& bench, BenchReport& report,
                         MeasurementSet& device) {
  InputError error = load_bench(paths, bench);
  if (error.status != 0) return error;
  FrequencyUnit bare_unit = FrequencyUnit::ghz;
  // Only a frequency without a unit needs the merge file, whose unit it then takes; without such a
  // file a bare 2.4 means 2.4 GHz. When the unit is given, the merge file is not opened here.
  if (!freq.has_unit && !merge_in.empty()) {
    TwoPortFile in;
    error = read_two_port(merge_in, in);
    if (error.status != 0) return error;
    bare_unit = in.unit;
  }
  report.bench = &bench;
  report.freq_hz = freq.hz(bare_unit);
  report.measured = &measured;
  return correct_to_device(bench.files, report.freq_hz, measured, file_shown, device, report.rows,
                           report.interpolated);
}

// One line of text for each correction, in a fixed order; empty when no part was given.
std::vector<std::string> corrections_applied(const LoadedBench& bench) {
  std::vector<std::string> out;
  const BenchPaths& p = bench.paths;
  if (!p.input_network.empty()) {
    out.push_back("input network   " + shown_in_message(p.input_network) +
                  " (passive, 290 K): Gamma' = its output reflection, F = Ga F");
  }
  if (!p.output_network.empty()) {
    out.push_back("output network  " + shown_in_message(p.output_network) +
                  " (passive, 290 K), between device and receiver");
  }
  // Depends on the device file, not on the receiver: with a device alone the line still appears
  // and calls the receiver noiseless. The formula works on linear factors: F = 2.1, F_rx = 3 and
  // Ga = 10 give 2.1 - 2 / 10 = 1.9.
  if (!p.dut.empty()) {
    std::string rx = "receiver        ";
    if (p.receiver.empty()) {
      rx += "noiseless (none given)";
    } else if (bench.receiver_is_file) {
      rx += shown_in_message(p.receiver) + " (noise block)";
    } else {
      rx += shown_in_message(p.receiver) + " (NFmin dB, Rn ohm, Gopt)";
    }
    out.push_back(rx + ", through the device " + shown_in_message(p.dut) +
                  ": F = F - (F_rx(Gamma_out) - 1) / Ga_device");
  }
  return out;
}

// Joins the files whose phase step calls for a warning into one line, parted by "; ". An empty
// string means there is nothing to warn about.
std::string interpolation_warning(const BenchReport& report) {
  std::string out;
  for (const InterpolatedFile& f : report.interpolated) {
    if (!f.how.warned()) continue;
    if (!out.empty()) out += "; ";
    out += f.path + ": " + f.how.parameter + " turns " + printed("%.1f", f.how.phase_step_deg) +
           " degrees between " + format_frequency(f.how.low_hz) + " and " +
           format_frequency(f.how.high_hz) + " (more than " +
           printed("%.0f", kPhaseStepWarningDeg) + ")";
  }
  return out;
}

// Needs a report filled by prepare_bench: its bench and measured pointers are followed without a
// test, and rows[i] must belong to measured->items[i].
std::string bench_text(const BenchReport& report) {
  std::string out = "\n  bench corrections at " + format_frequency(report.freq_hz) +
                    ", applied before the fit:\n";
  for (const std::string& line : corrections_applied(*report.bench)) out += "    " + line + '\n';
  // The files read between two of their frequencies, and how far they turn.
  for (const InterpolatedFile& f : report.interpolated) {
    out += "    interpolated    " + shown_in_message(f.path) + " (" + f.role + ") between " +
           format_frequency(f.how.low_hz) + " and " + format_frequency(f.how.high_hz) + ": ";
    // An empty parameter name means that no phase step was counted, so there is no step to print
    // and nothing to warn about.
    if (f.how.parameter.empty()) {
      out += "no phase step counted (every parameter below " + printed("%g", kPhaseMagnitudeFloor) +
             ")\n";
      continue;
    }
    out += "largest phase step " + printed("%.1f", f.how.phase_step_deg) + " deg (" +
           f.how.parameter + ")\n";
    if (f.how.warned()) {
      out += "      WARNING: a phase step above " + printed("%.0f", kPhaseStepWarningDeg) +
             " deg: the file is too sparse for its phase here; give it at this frequency or "
             "at more frequencies\n";
    }
  }
  out += "\n    as measured (tuner plane)     at the device (fitted)       input    receiver\n";
  out += "     mag     ang       Nfdb      mag       ang      Nfdb     Ga dB   term dB\n";
  out += "    -----  -------     ----    ------  --------  --------  --------  --------\n";
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    const Measurement& m = report.measured->items[i];
    const CorrectedRow& row = report.rows[i];
    const CorrectedPoint& p = row.point;
    // What the receiver adds, in dB. ga_input * f_measured is the noise factor at the device with
    // the receiver still in it: 0.8 * 2.5 = 2.0 is 3.01 dB, and a device factor of 1.9 is 2.79 dB,
    // which leaves 0.22 dB. If the receiver takes nothing off, the term is 0.
    const double receiver_term_db = 10.0 * std::log10(p.ga_input * p.f_measured) - row.nf_device_db;
    // The widths match the dashes of the heading above, so the two change together. A gain below 1
    // prints as negative dB: 0.8 gives -0.9691.
    out += "    " + fixed_field(m.mag, 5, 3) + "  " + fixed_field(m.ang, 7, 2) + "    " +
           fixed_field(m.Nfdb, 5, 2) + printed("%10.4f", std::abs(p.gamma_device)) +
           printed("%10.3f", row.ang_device_deg) + printed("%10.4f", row.nf_device_db) +
           printed("%10.4f", 10.0 * std::log10(p.ga_input)) + printed("%10.4f", receiver_term_db) +
           '\n';
  }
  out += "  (the table below: the measurements at the device)\n";
  return out;
}

// Writes the key "bench" and its object into an object the caller has already opened. Parts that
// were not given are written as null rather than left out, so a reader finds the same keys in
// every run.
void bench_json(JsonWriter& w, const BenchReport& report) {
  constexpr int kInner = 4;
  const LoadedBench& bench = *report.bench;
  const BenchPaths& p = bench.paths;
  const auto file_or_null = [&w](const std::string& path) {
    if (path.empty()) {
      w.null();
    } else {
      w.string(path);
    }
  };
  w.key("bench");
  w.begin_object();
  w.key("frequency_hz");
  w.fixed_point(report.freq_hz);
  w.break_line(kInner);
  w.key("input_network");
  file_or_null(p.input_network);
  w.key("dut");
  file_or_null(p.dut);
  w.key("output_network");
  file_or_null(p.output_network);
  w.break_line(kInner);
  w.key("receiver");
  if (p.receiver.empty()) {
    w.null();
  } else {
    w.begin_object();
    w.key(bench.receiver_is_file ? "file" : "parameters");
    w.string(p.receiver);
    if (!bench.receiver_is_file) {
      w.key("nfmin_db");
      // fmin is held as a linear factor and written in dB: 1.25 becomes about 0.97.
      w.number(10.0 * std::log10(bench.receiver_fixed.fmin));
      w.key("rn_ohm");
      w.number(bench.receiver_fixed.rn_ohm);
      w.key("gopt");
      complex_json(w, bench.receiver_fixed.gopt);
    }
    w.end_object();
  }
  w.break_line(kInner);
  w.key("interpolated");
  w.begin_array();
  for (const InterpolatedFile& f : report.interpolated) {
    w.begin_object();
    w.key("role");
    w.string(f.role);
    w.key("file");
    w.string(f.path);
    w.key("from_hz");
    w.fixed_point(f.how.low_hz);
    w.key("to_hz");
    w.fixed_point(f.how.high_hz);
    w.key("phase_step_deg");
    w.number(f.how.phase_step_deg);
    w.key("parameter");
    if (f.how.parameter.empty()) {
      w.null();
    } else {
      w.string(f.how.parameter);
    }
    w.key("warned");
    w.boolean(f.how.warned());
    w.end_object();
  }
  w.end_array();
  w.break_line(kInner);
  w.key("corrections");
  w.begin_array();
  if (!p.input_network.empty()) w.string("input network");
  if (!p.output_network.empty()) w.string("output network");
  // Listed only when a receiver was given, unlike in corrections_applied, where a device alone
  // also brings a receiver line.
  if (!p.receiver.empty()) w.string("receiver");
  w.end_array();
  w.end_object();
}

// Writes the corrected values of point i into the caller's open object. i must be below
// rows.size(); it is not checked.
void device_plane_json(JsonWriter& w, const BenchReport& report, std::size_t i) {
  const CorrectedRow& row = report.rows[i];
  const CorrectedPoint& p = row.point;
  // Without a device file there are no device gain, output reflection or receiver factor to
  // report, so those three keys are written as null.
  const bool receiver_part = !report.bench->paths.dut.empty();
  w.key("device_plane");
  w.begin_object();
  w.key("gamma");
  complex_json(w, p.gamma_device);
  w.key("nf_db");
  w.number(row.nf_device_db);
  w.key("f");
  w.number(p.f_device);
  w.key("f_measured");
  w.number(p.f_measured);
  w.key("ga_input");
  w.number(p.ga_input);
  w.key("gamma_out");
  if (receiver_part) {
    complex_json(w, p.gamma_out);
  } else {
    w.null();
  }
  w.key("ga_device");
  if (receiver_part) {
    w.number(p.ga_device);
  } else {
    w.null();
  }
  w.key("f_receiver");
  if (receiver_part) {
    w.number(p.f_receiver);
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace nf::report
