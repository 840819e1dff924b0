// The report as one JSON object. Numbers are the shortest decimals that read
// back as the same value: the program's single-precision values as singles,
// the least-squares quantities as doubles. A value that is not defined is null.
#include <array>
#include <utility>

#include "noisefit_version.h"
#include "report/computing/compute_report.h"
#include "report/computing/physical_check_text.h"
#include "report/computing/uncertainty_report.h"
#include "report/output/json_writer.h"
#include "report/output/raw_bench_output.h"
#include "report/output/render.h"
#include "report/output/render_bench.h"
#include "report/output/render_uncertainty.h"
#include "report/output/sweep_sections.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

constexpr int kTop = 2;    // the indentation of the object's members
constexpr int kInner = 4;  // of the lines inside a member

// For values held as a magnitude and an angle in single precision: passing them as Real picks the
// writer's overload for singles. Unlike complex_json it gives no "re" and "im".
void polar(JsonWriter& w, Real magnitude, Real degrees) {
  w.begin_object();
  w.key("mag");
  w.number(magnitude);
  w.key("ang");
  w.number(degrees);
  w.end_object();
}

// Writes "input" and, after closing it, "raw" and "bench" as members beside it. It needs nothing
// from the fit, which lets render_sweep_json use it for a frequency whose fit failed.
void input_part(JsonWriter& w, const ReportInput& input, int inner) {
  w.key("input");
  w.begin_object();
  w.key("file");
  w.string(input.file_shown);
  w.key("measurements");
  w.begin_array(inner);
  // When bench corrections were applied, input.set holds the values at the device. The
  // measurements listed as given are then those the bench report kept from before the corrections,
  // and the device's values follow in "device_plane".
  const MeasurementSet& given = input.bench != nullptr ? *input.bench->measured : *input.set;
  for (std::size_t i = 0; i < given.items.size(); ++i) {
    const Measurement& m = given.items[i];
    w.begin_object();
    measurement_members(w, m.line, m.mag, m.ang, m.Nfdb);
    // u_db may be shorter than items, or empty, so the index is tested first. A value of 0 stands
    // for no uncertainty of its own, and the member is left out.
    if (i < given.u_db.size() && given.u_db[i] > 0.0) {  // its own uncertainty (U, raw)
      w.key("u_db");
      w.number(given.u_db[i]);
    }
    // The same i picks the row in the raw and the bench report, so both must follow the order of
    // the measurements listed here.
    if (input.raw != nullptr) tuner_plane_json(w, *input.raw, i);
    if (input.bench != nullptr) device_plane_json(w, *input.bench, i);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (input.raw != nullptr) raw_json(w, *input.raw);
  if (input.bench != nullptr) bench_json(w, *input.bench);
}

// Writes the fitted parameters as one object. coverage is only passed on to uncertainty_json, and
// it may be null, as it is by default in ReportInput.
void fit_part(JsonWriter& w, const Report& report, int inner, CoverageFactors* coverage) {
  w.key("fit");
  w.begin_object();
  w.key("method");
  w.string(report.method == Method::four_point ? "four-point" : "least-squares");
  w.key("gauss_newton_corrections");
  w.integer(report.iterations);
  w.break_line(inner);
  w.key("nfmin_db");
  w.number(report.NFopt);
  w.key("r");
  w.number(report.r);
  w.key("rn_ohm");
  // rn is held normalised and is turned into ohm here, while r above goes out as it is held.
  w.number(rn_ohm_from_normalised(report.rn));
  w.break_line(inner);
  w.key("gamma_opt");
  // Written member by member because the two forms are held apart: magnitude and angle in
  // report.optimum, real and imaginary part in GAopt. Each goes out as stored.
  w.begin_object();
  w.key("mag");
  w.number(report.optimum.magnitude);
  w.key("ang");
  w.number(report.optimum.degrees);
  w.key("re");
  w.number(report.GAopt.re);
  w.key("im");
  w.number(report.GAopt.im);
  w.end_object();
  w.break_line(inner);
  w.key("fmin");
  w.number(report.fmin);
  w.break_line(kInner);
  uncertainty_json(w, report, kInner + 2, coverage);
  w.end_object();
}

// Writes two members, "residuals" and "leave_one_out". Both arrays run over report.rows, so entry
// k of each belongs to the same measurement.
void residuals_part(JsonWriter& w, const Report& report) {
  w.key("residuals");
  w.begin_object();
  w.key("db");
  w.begin_array();
  for (const MeasurementResult& row : report.rows) w.number(row.residual_db);
  w.end_array();
  w.key("rms_db");
  w.number(report.rms_db);
  w.end_object();

  w.key("leave_one_out");
  const LeaveOneOutSummary& loo = report.leave_one_out;
  // The return comes before the object is opened, so the writer's brackets stay balanced.
  if (!loo.done) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("errors_db");
  w.begin_array();
  for (const MeasurementResult& row : report.rows) {
    // A refit that failed keeps its place as null. Leaving it out would shift the later errors
    // onto the wrong measurements.
    if (row.left_out.ok) {
      w.number(row.left_out.error_db);
    } else {
      w.null();
    }
  }
  w.end_array();
  w.key("max_abs_db");
  // A negative worst means there is no worst measurement, and max_db is then not given either.
  if (loo.worst >= 0) {
    w.number(loo.max_db);
  } else {
    w.null();
  }
  w.key("worst_measurement");
  if (loo.worst >= 0) {
    // worst is an index from 0 and the report counts from 1: index 0 is written as 1.
    w.integer(loo.worst + 1);
  } else {
    w.null();
  }
  w.key("failed_fits");
  w.integer(loo.failed);
  w.key("refits");
  w.integer(loo.refits);
  w.end_object();
}

// Writes the verdict, the names of the conditions that are violated or not significant, each
// condition as a boolean, and then the numbers behind them.
void checks_part(JsonWriter& w, const PhysicalCheck& c, int inner) {
  w.key("checks");
  w.begin_object();
  w.key("passed");
  w.boolean(c.passed());
  // Both arrays are written even when empty, so a reader need not test for the keys.
  for (const auto& [key, state] : {std::pair{"violations", ConditionState::violated},
                                   std::pair{"not_significant", ConditionState::not_significant}}) {
    w.key(key);
    w.begin_array();
    for (const std::string& name : condition_names(c, state)) w.string(name);
    w.end_array();
  }
  w.break_line(inner);
  w.key("fmin_at_least_1");
  w.boolean(c.fmin_ok);
  w.key("r_positive");
  w.boolean(c.r_ok);
  w.key("gamma_opt_inside_unit_circle");
  w.boolean(c.gamma_ok);
  w.key("fmin_minus_1_at_most_4n");
  w.boolean(c.bound_ok);
  w.break_line(inner);
  w.key("invariant_n");
  w.number(c.invariant);
  w.key("ratio_4n_over_fmin_minus_1");
  w.number(c.ratio);
  w.break_line(inner);
  // Each condition's margin and its standard uncertainty (null when not
  // known), in the order above.
  w.key("significant_sigmas");
  w.number(kSignificantSigmas);
  w.key("margins");
  w.begin_array();
  // The entries carry no name and are told apart by position only, so the order of c.margins is
  // part of the format.
  for (const ConditionMargin& m : c.margins) {
    w.begin_object();
    w.key("margin");
    w.number(m.margin);
    w.key("sigma");
    if (m.sigma > 0.0) {
      w.number(m.sigma);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Writes the circles and the predictions that were asked for; with none asked for, the arrays are
// empty.
void requests_part(JsonWriter& w, const Report& report, int inner) {
  w.key("circles");
  w.begin_array(inner);
  for (const CircleResult& circle : report.circles) {
    w.begin_object();
    w.key("nf_db");
    w.number(circle.NFcir);
    w.key("below_minimum");
    w.boolean(circle.below_minimum);
    // There are three cases. A failed circle has its reason; one below the minimum has only the
    // flag, as no source reflection reaches that noise figure (0.8 dB asked where the minimum is
    // 1.0 dB); any other has its centre and radius.
    if (circle.failed) {
      w.key("failure");
      w.string(circle.failure);
    } else if (!circle.below_minimum) {
      w.key("centre");
      polar(w, circle.centre.magnitude, circle.centre.degrees);
      w.key("radius");
      w.number(circle.radius);
    }
    w.end_object();
  }
  w.end_array();

  w.key("predictions");
  w.begin_array(inner);
  for (const Prediction& p : report.predictions) {
    w.begin_object();
    w.key("gamma");
    polar(w, p.mag, p.ang);
    // A prediction holds either "failure" or "nf_db", never both, so the key present tells the
    // outcome.
    if (p.failed) {
      w.key("failure");
      w.string(p.failure);
    } else {
      w.key("nf_db");
      w.number(p.Nf);
    }
    w.end_object();
  }
  w.end_array();
}

// The members of one frequency's report, their inner lines at inner.
void report_members(JsonWriter& w, const ReportInput& input, int inner) {
  // A single report and each fitted frequency of a sweep both come through here, so a member added
  // to one appears in the other. The caller opens and closes the object.
  input_part(w, input, inner);
  fit_part(w, *input.report, inner, input.coverage);
  residuals_part(w, *input.report);
  checks_part(w, input.report->check, inner);
  requests_part(w, *input.report, inner);
}

void trend_flag(JsonWriter& w, const TrendFlag& flag, int inner) {
  w.key("trend");
  w.begin_object();
  w.key("checked");
  w.boolean(flag.checked);
  w.key("off");
  w.boolean(flag.off);
  w.key("parameters");
  w.begin_array();
  for (int p = 0; p < kTrendParameters; ++p) {
    // Bit p of the mask stands for parameter p: a mask of 3 names parameters 0 and 1.
    if ((flag.parameters & (1u << p)) != 0) w.string(trend_parameter_name(p));
  }
  w.end_array();
  // An unchecked frequency has no expected values to show, so the three arrays are absent, not
  // null. names and values are matched by index and must keep the same order; within each array
  // the parameters are in the order of trend_parameter_name.
  if (flag.checked) {
    const char* names[3] = {"expected", "deviation", "threshold"};
    const std::array<double, kTrendParameters>* values[3] = {&flag.expected, &flag.deviation,
                                                             &flag.threshold};
    for (int k = 0; k < 3; ++k) {
      w.break_line(inner);
      w.key(names[k]);
      w.begin_array();
      for (const double v : *values[k]) w.number(v);
      w.end_array();
    }
  }
  w.end_object();
}

// Who wrote the report, and in which schema of names.
void program_members(JsonWriter& w) {
  w.key("program");
  w.string("noisefit-report");
  w.key("version");
  w.string(NOISEFIT_VERSION);
  w.key("schema");
  w.integer(kJsonSchema);
}

}  // namespace

// The writer holds a reference to out and appends to it as it goes, so the text is complete only
// after the last end_object().
std::string render_json(const ReportInput& input) {
  std::string out;
  JsonWriter w(out);
  w.begin_object(kTop);
  program_members(w);
  // A frequency of 0 means not known, and the member is then left out.
  if (input.freq_hz > 0.0) {
    w.key("freq_hz");
    w.fixed_point(input.freq_hz);
  }
  report_members(w, input, kInner);
  w.end_object();
  out += '\n';
  return out;
}

// Writes the sweep's general members, then one entry per frequency, then the count of failures and
// the trend's summary.
std::string render_sweep_json(const SweepInput& input) {
  constexpr int kEntry = 6;  // the members of a frequency's entry
  constexpr int kEntryInner = 8;
  const SweepReport& sweep = *input.sweep;
  std::string out;
  JsonWriter w(out);
  w.begin_object(kTop);
  program_members(w);
  w.key("file");
  w.string(input.file_shown);
  w.key("unit");
  w.string(unit_name(input.layout->unit));
  w.key("form");
  w.string(input.layout->form == GammaForm::magnitude_angle ? "MA" : "RI");
  w.key("frequencies");
  w.begin_array(kInner);
  // Each frequency's entry by a writer of its own, side by side; the entries
  // are joined in order after.
  const auto entry_of = [&](std::size_t i, std::string& text, CoverageFactors& coverage) {
    // Calls may run side by side, so an entry writes only to its own text and coverage and just
    // reads the sweep and the input. Using the outer writer w in here would mix the entries.
    const FrequencyReport& f = sweep.frequencies[i];
    JsonWriter e(text);
    e.begin_object(kEntry);
    e.key("freq_hz");
    e.fixed_point(f.set.freq_hz);
    e.key("failed");
    e.boolean(f.failed);
    if (f.failed) {
      e.key("failure");
      e.string(f.failure);
      // An empty report fills the place of the missing fit. input_part does not read it, and the
      // members of the fit, residuals and checks are not written for a failed frequency.
      const Report none;
      // Filled by position, so the order of ReportInput's fields matters; coverage stays null, as
      // there is no fit to need it.
      const ReportInput section{input.file_shown, &f.set, &none,           bench_of(input, i),
                                f.set.freq_hz,    true,   raw_of(input, i)};
      input_part(e, section, kEntryInner);
    } else {
      ReportInput section{input.file_shown, &shown_measurements(f.set, f.report),
                          &f.report,        bench_of(input, i),
                          f.set.freq_hz,    true,
                          raw_of(input, i)};
      // The coverage factors are those handed to this call, so sections that share them find each
      // factor already there.
      section.coverage = &coverage;
      report_members(e, section, kEntryInner);
    }
    // Written for failed frequencies too, so every entry ends with a "trend".
    trend_flag(e, f.trend, kEntryInner);
    e.end_object();
  };
  // Entries are taken over as they stand, in the order of the returned texts. Their inner lines
  // were begun at kEntry, 6, two columns in from this array's elements at kInner, 4.
  for (const std::string& entry : frequency_texts(sweep, entry_of)) w.written(entry);
  w.end_array();
  w.key("failed_count");
  w.integer(sweep.failed);
  w.key("trend");
  w.begin_object(kInner);
  w.key("checked");
  w.boolean(sweep.trend.checked);
  w.key("not_checked");
  // "not_checked" and "z" are opposites: a checked trend has z and a null here, an unchecked one
  // has its reason here and a null z.
  if (sweep.trend.checked) {
    w.null();
  } else {
    w.string(sweep.trend.not_checked);
  }
  // The normal quantile the deviations were tested at.
  w.key("z");
  if (sweep.trend.checked) {
    w.number(sweep.trend.z);
  } else {
    w.null();
  }
  w.key("off_count");
  w.integer(sweep.trend.off_count);
  w.key("off_freq_hz");
  w.begin_array();
  // Lists the frequencies themselves, not their indices, written in the same form as each entry's
  // freq_hz so that the two can be matched.
  for (const FrequencyReport& f : sweep.frequencies) {
    if (f.trend.off) w.fixed_point(f.set.freq_hz);
  }
  w.end_array();
  w.end_object();
  w.end_object();
  out += '\n';
  return out;
}

}  // namespace nf::report
