// The raw stage in the table and the JSON object.
#include "report/output/raw_bench_output.h"

#include <cmath>
#include <numbers>

#include "report/computing/raw_budget.h"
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

// Pads on the left to width, so "12" at width 8 gets six blanks before it. Text that already fills
// the width comes back whole, never cut; that test also keeps the unsigned width - text.size()
// from wrapping round to a huge count.
std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

double db(double linear) {
  return db_from_factor(linear);
}

// Adds its members to the object the caller has open, so begin_object() must come before and
// end_object() after. The budget's parts, its combined line and the Monte Carlo spread all go
// through here and so share one set of names. Here gamma_opt holds the uncertainties of a
// magnitude and of an angle, not a complex value, hence no "re" and "im".
void uncertainty_members(JsonWriter& w, const ParameterUncertainty& u) {
  w.key("nfmin_db");
  w.number(u.nfmin_db);
  w.key("rn_ohm");
  w.number(u.rn_ohm);
  w.key("gamma_opt");
  w.begin_object();
  w.key("mag");
  w.number(u.gamma_opt_mag);
  w.key("ang");
  w.number(u.gamma_opt_deg);
  w.end_object();
}

// The name is filled up to column 46 and four numbers of ten columns follow, which is what the
// heading in budget_text is spaced for. The longest fixed name, the Monte Carlo one, has 41
// characters: with the indentation of 4 it ends at column 45 and keeps one blank. A longer source
// name is not cut but pushes its numbers to the right.
std::string budget_row(const std::string& name, const ParameterUncertainty& u) {
  std::string row = "    " + name;
  if (row.size() < 46) row.append(46 - row.size(), ' ');
  return row + printed("%10.4f", u.nfmin_db) + printed("%10.3f", u.rn_ohm) +
         printed("%10.4f", u.gamma_opt_mag) + printed("%10.2f", u.gamma_opt_deg) + '\n';
}

// Returns an empty text for a budget that was not computed, so raw_text can append the result
// without asking. Otherwise the heading comes first, followed by either one line saying why there
// are no numbers or the rows.
std::string budget_text(const RawBudget& b) {
  if (!b.computed) return "";
  std::string out = "\n  uncertainty budget of the fitted parameters (one standard uncertainty)\n";
  // Tested before defined, so a budget stopped by the limit names the limit and not a failed fit.
  if (b.too_many) {
    return out + "    not computed: more than " + std::to_string(kMaxBudgetMeasurements) +
           " measurements at a frequency\n";
  }
  if (!b.defined) return out + "    not defined: a fit of the chain failed\n";
  out += "    source                                      NFmin dB    Rn ohm   |GAopt|   ang deg\n";
  for (const BudgetPart& p : b.parts) out += budget_row(p.source, p.u);
  out += budget_row("combined (root sum of squares)", b.combined);
  // The braces fill a ParameterUncertainty by position: NFmin, Rn, magnitude, angle. budget_row
  // reads the fields by name, so a new field order in that struct has to be followed here and in
  // raw_json, or numbers land under the wrong heading.
  if (b.has_monte_carlo) {
    const MonteCarloSpread& mc = b.monte_carlo;
    out += budget_row("Monte Carlo, every source drawn (std dev)",
                      {mc.nfmin_db.std_dev, mc.rn_ohm.std_dev, mc.gamma_opt_mag.std_dev,
                       mc.gamma_opt_deg.std_dev});
    out += "    (" + std::to_string(mc.sets) + " draws of the whole chain, seed " +
           std::to_string(b.seed) + ", " + std::to_string(mc.failed) + " refits failed)\n";
  }
  out +=
      "    (each found by moving its source through the raw stage, the corrections and the "
      "fit; the receiver calibration's when --receiver's file gives its uncertainties)\n";
  return out;
}

}  // namespace

// Reads report.bench without a test, so it must be set. The lines about the setup come first, then
// the formula and the meaning of u, then one row per measurement, the budget and the low-gain
// warning.
std::string raw_text(const RawReport& report) {
  const RawBench& bench = *report.bench;
  const RawOptions& o = bench.options;
  std::string out = "\n  raw bench data at " + format_frequency(report.freq_hz) +
                    ", turned into noise figures at the tuner plane:\n";
  out += "    tuner           " + shown_in_message(o.tuner) + "\n";
  // One ENR stands for the whole report and is taken from the first row. With no rows 0.0000 is
  // printed, since front() of an empty vector is undefined.
  out += "    noise source    " + shown_in_message(o.enr) + ": ENR " +
         printed("%.4f", report.rows.empty() ? 0.0 : report.rows.front().enr_db) + " dB";
  if (bench.enr.has_u && !report.rows.empty()) {
    out += " (u " + printed("%.4f", report.rows.front().enr_u_db) + " dB)";
  }
  out += ", reflection " + printed("%.4f", std::abs(o.gamma_ns)) + " at " +
         printed("%.2f", degrees(o.gamma_ns)) + " deg\n";
  out += "    ambient         " + printed("%.2f", o.t_ambient) +
         " K (tuner, fixtures, the noise source off)\n";
  // Ga, Y and ENR are linear factors in this formula, though the report gives them in dB
  // elsewhere. With Ga 0.5, ENR 9 and Ta 290 K, T_hot is 1450 + 145 = 1595 K; with Y 2 and T_cold
  // 290 K, F is 1 + (1595 - 580) / 290 = 4.5.
  out +=
      "    F = 1 + (T_hot - Y T_cold) / ((Y - 1) 290 K), T_hot = Ga 290 K (1 + ENR) + (1 - Ga) "
      "Ta\n";
  // An option of 0 or more wins over the ENR table, so a given 0 reads "0 dB (--sigma-enr)". A
  // negative value means the option is not set: then the table's own uncertainties are named if it
  // has them, and a plain "0 dB" if not.
  std::string enr_u = "0 dB";
  if (o.sigma_enr_db >= 0.0) {
    enr_u = printed("%g", o.sigma_enr_db) + " dB (--sigma-enr)";
  } else if (bench.enr.has_u) {
    enr_u = "the ENR table's";
  }
  out += "    u = the noise figure's own uncertainty: --sigma-y " + printed("%g", o.sigma_y_db) +
         " dB and the ENR's, " + enr_u + "\n";
  out +=
      "\n    line  state      Y dB   Gamma_s mag       ang     Ga dB   T_hot K         F"
      "    NF dB      u dB\n";
  out +=
      "    ----  -----  --------   -----------  --------  --------  --------  --------"
      "  --------  --------\n";
  for (const RawRow& row : report.rows) {
    const RawSteps& s = row.steps;
    // The widths 8, 7, 10, 14 and then six times 10 are those of the two heading lines above; a
    // column changed here has to change there too. The noise factor appears twice, linear and then
    // in dB.
    out += right(std::to_string(row.reading.line), 8) +
           right(std::to_string(row.reading.state), 7) + printed("%10.4f", row.reading.y_db) +
           printed("%14.5f", std::abs(s.gamma_s)) + printed("%10.3f", degrees(s.gamma_s)) +
           printed("%10.4f", db(s.ga)) + printed("%10.2f", s.t_hot) + printed("%10.5f", s.f) +
           printed("%10.4f", db(s.f)) + printed("%10.4f", row.u_db) + '\n';
  }
  out += budget_text(report.budget);
  if (!report.low_gain_lines.empty()) {
    out += "    WARNING: " + low_gain_warning(report, "the measurements") + '\n';
  }
  return out;
}

// Writes into the object the caller has open. Members without a value are written as null and not
// left out, so the names in "raw" are the same for every report.
void raw_json(JsonWriter& w, const RawReport& report) {
  constexpr int kInner = 4;
  const RawBench& bench = *report.bench;
  const RawOptions& o = bench.options;
  w.key("raw");
  w.begin_object();
  w.key("tuner");
  w.string(o.tuner);
  w.key("enr");
  w.string(o.enr);
  w.break_line(kInner);
  w.key("t_ambient_k");
  w.number(o.t_ambient);
  w.key("source_gamma");
  complex_json(w, o.gamma_ns);
  w.break_line(kInner);
  w.key("enr_db");
  w.number(report.rows.empty() ? 0.0 : report.rows.front().enr_db);
  w.key("enr_u_db");
  // Null tells a table without uncertainties from one that states 0. Without rows it is null as
  // well, while enr_db above is then 0.
  if (bench.enr.has_u && !report.rows.empty()) {
    w.number(report.rows.front().enr_u_db);
  } else {
    w.null();
  }
  w.key("low_gain_lines");
  w.begin_array();
  for (const long line : report.low_gain_lines) w.integer(line);
  w.end_array();
  w.break_line(kInner);
  w.key("budget");
  const RawBudget& b = report.budget;
  // Null covers both a budget that was not computed and one that is not defined; the reason is
  // given only in the table's text.
  if (!b.computed || !b.defined) {
    w.null();
  } else {
    w.begin_object();
    w.key("parts");
    w.begin_array();
    for (const BudgetPart& p : b.parts) {
      w.begin_object();
      w.key("source");
      w.string(p.source);
      uncertainty_members(w, p.u);
      w.end_object();
    }
    w.end_array();
    w.key("combined");
    w.begin_object();
    uncertainty_members(w, b.combined);
    w.end_object();
    w.key("monte_carlo");
    if (!b.has_monte_carlo) {
      w.null();
    } else {
      const MonteCarloSpread& mc = b.monte_carlo;
      w.begin_object();
      w.key("draws");
      w.integer(mc.sets);
      w.key("failed");
      w.integer(mc.failed);
      w.key("seed");
      w.integer(static_cast<long long>(b.seed));
      // The standard deviations go out under the names used for the parts and for "combined", in
      // the same positional order as in budget_text.
      uncertainty_members(w, {mc.nfmin_db.std_dev, mc.rn_ohm.std_dev, mc.gamma_opt_mag.std_dev,
                              mc.gamma_opt_deg.std_dev});
      w.end_object();
    }
    w.end_object();
  }
  w.end_object();
}

// i is used unchecked and is the measurement's index in input_part (render_json.cpp), so
// report.rows must hold one row per measurement, in the same order.
void tuner_plane_json(JsonWriter& w, const RawReport& report, std::size_t i) {
  const RawRow& row = report.rows[i];
  const RawSteps& s = row.steps;
  w.key("tuner_plane");
  w.begin_object();
  w.key("state");
  w.integer(row.reading.state);
  w.key("y_db");
  w.number(row.reading.y_db);
  w.key("gamma_s");
  complex_json(w, s.gamma_s);
  w.key("ga_db");
  w.number(db(s.ga));
  w.key("t_hot_k");
  w.number(s.t_hot);
  w.key("t_cold_k");
  w.number(s.t_cold);
  w.key("f");
  w.number(s.f);
  w.key("nf_db");
  w.number(db(s.f));
  w.key("u_db");
  w.number(row.u_db);
  w.key("u_y_db");
  w.number(row.u_y_db);
  w.key("u_enr_db");
  w.number(row.u_enr_db);
  w.key("interpolated");
  w.boolean(row.tuner_at.between);
  w.end_object();
}

}  // namespace nf::report
