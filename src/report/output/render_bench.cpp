// The bench corrections in the report's text and JSON (render_bench.h).
#include "report/output/render_bench.h"

#include <cmath>
#include <numbers>

#include "report/vocabulary/frequency.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {}  // namespace

// Lists the corrections, then the interpolated files, then one line per measurement with both
// planes side by side. Reads report.bench and report.measured without a test, so both must be set.
std::string bench_text(const BenchReport& report) {
  std::string out = "\n  bench corrections at " + format_frequency(report.freq_hz) +
                    ", applied before the fit:\n";
  for (const LoadedBench::Applied& c : report.bench->applied) out += "    " + c.phrase + '\n';
  // The files read between two of their frequencies, and how far they turn.
  for (const InterpolatedFile& f : report.interpolated) {
    out += "    interpolated    " + shown_in_message(f.path) + " (" + f.role + ") between " +
           format_frequency(f.how.low_hz) + " and " + format_frequency(f.how.high_hz) + ": ";
    // An empty parameter name marks that no phase step was counted. There is then no step to print
    // or to warn about, so the rest of the loop's body is skipped.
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
    // The two sides are matched by index alone: the values as measured come from
    // measured->items[i], those at the device from rows[i]. measured->items must therefore be at
    // least as long as rows and in the same order.
    const Measurement& m = report.measured->items[i];
    const CorrectedRow& row = report.rows[i];
    const CorrectedPoint& p = row.point;
    // The measured noise factor times the input network's gain is the factor behind that network;
    // what it exceeds the device's noise figure by, in dB, is the receiver's share. With a gain of
    // 0.8 and a measured factor of 2.5 the product is 2.0, or 3.01 dB; a device at 2.80 dB leaves
    // a term of 0.21 dB.
    const double receiver_term_db = db_from_factor(p.ga_input * p.f_measured) - row.nf_device_db;
    out += "    " + fixed_field(m.mag, 5, 3) + "  " + fixed_field(m.ang, 7, 2) + "    " +
           fixed_field(m.Nfdb, 5, 2) + printed("%10.4f", std::abs(p.gamma_device)) +
           printed("%10.3f", row.ang_device_deg) + printed("%10.4f", row.nf_device_db) +
           printed("%10.4f", db_from_factor(p.ga_input)) + printed("%10.4f", receiver_term_db) +
           '\n';
  }
  out += "  (the table below: the measurements at the device)\n";
  return out;
}

// Writes into the object the caller has open. Each network's key is written whether or not a file
// was given, so a reader finds the same members for every set of corrections.
void bench_json(JsonWriter& w, const BenchReport& report) {
  constexpr int kInner = 4;
  const LoadedBench& bench = *report.bench;
  const BenchPaths& p = bench.paths;
  // An empty path means that no file was given and becomes null, not an empty string.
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
    // The key says what the string is: "file" for a receiver read from a file, "parameters" for
    // one given by its values. Only the second is followed by the three noise parameters, as they
    // are then fixed.
    w.key(bench.receiver_is_file ? "file" : "parameters");
    w.string(p.receiver);
    if (!bench.receiver_is_file) {
      w.key("nfmin_db");
      w.number(bench.receiver_fixed.nfmin_db());
      w.key("rn_ohm");
      w.number(bench.receiver_fixed.rn_ohm());
      w.key("gamma_opt");
      complex_json(w, bench.receiver_fixed.gamma_opt());
    }
    w.end_object();
  }
  w.break_line(kInner);
  w.key("interpolated");
  w.begin_array();
  // The array is written even when no file was interpolated, and is then empty.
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
    // Null is the case the table words as "no phase step counted"; phase_step_deg is written all
    // the same, so a reader should look at this member first.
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
  for (const LoadedBench::Applied& c : bench.applied) {
    // A correction without a name is left out here, though bench_text prints its phrase, so this
    // array can be shorter than the table's list.
    if (!c.name.empty()) w.string(c.name);
  }
  w.end_array();
  w.end_object();
}

// i is the measurement's index in input_part and is not checked against report.rows. The noise
// factors and gains here are linear, unlike the table's dB columns; only nf_db is in dB.
void device_plane_json(JsonWriter& w, const BenchReport& report, std::size_t i) {
  const CorrectedRow& row = report.rows[i];
  const CorrectedPoint& p = row.point;
  // The device's output reflection, its gain and the receiver's noise factor are reported only
  // when a DUT file was given. One flag decides for the three of them, so they are either all
  // values or all null, and their keys stay in place.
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
