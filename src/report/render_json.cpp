// The report as one JSON object. Numbers are the shortest decimals that read
// back as the same value: the program's single-precision values as singles,
// the least-squares quantities as doubles. A value that is not defined is null.
#include <cmath>
#include <cstdio>

#include "noisefit_version.h"
#include "report/numbers.h"
#include "report/render.h"

namespace nf::report {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, count as below 0x20 and
    // be escaped.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// JSON has no spelling for NaN or infinity, so they become null; check.ratio is NaN, for one, when
// Fmin is not above 1.
std::string number(double value) {
  return std::isfinite(value) ? shortest(value) : "null";
}
// A separate overload keeps singles from widening first: a single 0.1 prints as 0.1, where its
// double value would print as 0.10000000149011612.
std::string number(Real value) {
  return shortest(value);
}
const char* boolean(bool value) {
  return value ? "true" : "false";
}

std::string polar(Real magnitude, Real degrees) {
  return "{\"mag\": " + number(magnitude) + ", \"ang\": " + number(degrees) + "}";
}

}  // namespace

std::string render_json(const ReportInput& input) {
  const MeasurementSet& set = *input.set;
  const Report& report = *input.report;
  std::string out = "{\n";
  out += "  \"program\": \"noisefit-report\",\n";
  // The version is joined in by literal concatenation, so the macro must be a string literal, and
  // one that needs no JSON escapes, as it does not pass through quoted.
  out += "  \"version\": \"" NOISEFIT_VERSION "\",\n";
  out += "  \"input\": {\"file\": " + quoted(input.file_shown) + ", \"measurements\": [";
  for (int i = 0; i < set.count; ++i) {
    const Measurement& m = set.items[i];
    // The separator goes before each item, so none trails after the last one, which JSON would not
    // allow.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"line\": " + std::to_string(m.line) + ", \"mag\": " + number(m.mag) +
           ", \"ang\": " + number(m.ang) + ", \"nf_db\": " + number(m.Nfdb) + "}";
  }
  out += "\n  ]},\n";

  out += "  \"fit\": {\"method\": ";
  out += report.method == Method::four_point ? "\"four-point\"" : "\"least-squares\"";
  out += ", \"gauss_newton_corrections\": " + std::to_string(report.iterations) + ",\n";
  out += "    \"nfopt_db\": " + number(report.NFopt) + ", \"r\": " + number(report.r) +
         ", \"rn_ohm\": " + number(report.r_value * 50.0) + ",\n";
  out += "    \"gaopt\": {\"mag\": " + number(report.optimum.magnitude) +
         ", \"ang\": " + number(report.optimum.degrees) + ", \"re\": " + number(report.GAopt.re) +
         ", \"im\": " + number(report.GAopt.im) + "},\n";
  out += "    \"fmin\": " + number(report.fmin) + "},\n";

  out += "  \"residuals\": {\"db\": [";
  for (int i = 0; i < set.count; ++i) {
    if (i > 0) out += ", ";
    out += number(report.residual_db[i]);
  }
  out += "], \"rms_db\": " + number(report.rms_db) + "},\n";

  out += "  \"leave_one_out\": ";
  if (report.has_leave_one_out) {
    out += "{\"errors_db\": [";
    for (int i = 0; i < set.count; ++i) {
      if (i > 0) out += ", ";
      // A failed refit keeps its place as null, so entry i still belongs to measurement i.
      out += report.loo_ok[i] ? number(report.loo_error_db[i]) : "null";
    }
    out += "], \"max_abs_db\": ";
    // A negative loo_worst means there is no worst measurement, and both values are null.
    // Otherwise the index is shown counting from one: 0 becomes 1.
    out += report.loo_worst >= 0 ? number(report.loo_max_db) : "null";
    out += ", \"worst_measurement\": ";
    out += report.loo_worst >= 0 ? std::to_string(report.loo_worst + 1) : "null";
    out += ", \"failed_fits\": " + std::to_string(report.loo_failed) + "},\n";
  } else {
    out += "null,\n";
  }

  const PhysicalCheck& c = report.check;
  out += "  \"checks\": {\"passed\": ";
  out += boolean(c.violations() == 0);
  out += ", \"violations\": [";
  // The names and the flags below are paired by position, so both arrays must keep the same order.
  const char* names[4] = {kConditionFmin, kConditionR, kConditionGamma, kConditionBound};
  const bool oks[4] = {c.fmin_ok, c.r_ok, c.gamma_ok, c.bound_ok};
  bool first = true;
  for (int i = 0; i < 4; ++i) {
    if (oks[i]) continue;
    if (!first) out += ", ";
    out += quoted(names[i]);
    first = false;
  }
  // The std::string conversion is needed because a literal and a const char pointer cannot be
  // joined with +.
  out += "],\n    \"fmin_at_least_1\": " + std::string(boolean(c.fmin_ok)) +
         ", \"r_positive\": " + boolean(c.r_ok) +
         ", \"gaopt_inside_unit_circle\": " + boolean(c.gamma_ok) +
         ", \"fmin_minus_1_at_most_4n\": " + boolean(c.bound_ok) + ",\n";
  out += "    \"invariant_n\": " + number(c.invariant) +
         ", \"ratio_4n_over_fmin_minus_1\": " + number(c.ratio) + "},\n";

  out += "  \"circles\": [";
  for (int i = 0; i < report.circle_count; ++i) {
    const CircleResult& circle = report.circles[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"nf_db\": " + number(circle.NFcir) +
           ", \"below_minimum\": " + boolean(circle.below_minimum);
    // Centre and radius are written only for a circle that was computed. A failed one carries its
    // message instead, and one below the minimum carries just the flag.
    if (circle.failed) {
      out += ", \"failure\": " + quoted(circle.failure);
    } else if (!circle.below_minimum) {
      out += ", \"centre\": " + polar(circle.centre.magnitude, circle.centre.degrees) +
             ", \"radius\": " + number(circle.radius);
    }
    out += "}";
  }
  // An empty list closes on its own line as [], while a filled one puts the bracket on a new line.
  out += report.circle_count > 0 ? "\n  ],\n" : "],\n";

  out += "  \"predictions\": [";
  for (int i = 0; i < report.prediction_count; ++i) {
    const Prediction& p = report.predictions[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"gamma\": " + polar(p.mag, p.ang);
    // A prediction has either a failure or an nf_db member, never both, so a reader must test
    // which one is there.
    out += p.failed ? ", \"failure\": " + quoted(p.failure) : ", \"nf_db\": " + number(p.Nf);
    out += "}";
  }
  out += report.prediction_count > 0 ? "\n  ]\n" : "]\n";
  out += "}\n";
  return out;
}

}  // namespace nf::report
