// The uncertainty part of a report in the table, JSON and Touchstone.
#include "report/output/render_uncertainty.h"

#include <cmath>
#include <numbers>

#include "report/computing/expanded_uncertainty.h"
#include "report/computing/noise_forms.h"
#include "report/vocabulary/printed.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

// An infinite or NaN uncertainty, such as that of the angle at |Gopt| = 0, is written as a word
// instead of "inf" or "nan". With "%.4f", 0.0123 gives "+-0.0123".
std::string plus_minus(const char* format, double value) {
  return std::isfinite(value) ? "+-" + printed(format, value) : "undefined";
}

// One row of the uncertainty table. The single format serves the value and both its uncertainties,
// so all three show the same number of decimals.
struct ParameterRow {
  const char* name;
  const char* format;
  double value;
  double declared;
  double from_residuals;
};

// The pattern's diagnosis as one text: the warnings joined; empty when none.
std::string pattern_text(const UncertaintyReport& u) {
  // The message comes first and may be empty; the separator is added only once there is text, so
  // the result does not start with "; ".
  std::string text = u.pattern.message;
  for (const PatternWarning& w : u.pattern.warnings) {
    if (!text.empty()) text += "; ";
    text += w.text;
  }
  return text;
}

// Writes members into an object the caller has already opened. The declared, residual and expanded
// values all pass through here, which keeps their keys alike; a key changed here changes in all of
// them.
void parameters_json(JsonWriter& w, const ParameterUncertainty& p) {
  w.key("nfmin_db");
  w.number(p.nfmin_db);
  w.key("rn_ohm");
  w.number(p.rn_ohm);
  w.key("gamma_opt");
  w.begin_object();
  w.key("mag");
  w.number(p.gamma_opt_mag);
  w.key("ang");
  w.number(p.gamma_opt_deg);
  w.end_object();
}

// Opens its own object under name, unlike parameters_json; low and high are the ends of the 95 %
// interval, hence the 2.5 and 97.5 in the keys.
void spread_json(JsonWriter& w, const char* name, const ParameterSpread& s) {
  w.key(name);
  w.begin_object();
  w.key("std_dev");
  w.number(s.std_dev);
  w.key("low_2_5");
  w.number(s.low);
  w.key("high_97_5");
  w.number(s.high);
  w.end_object();
}

}  // namespace

// The 95 % intervals: which factor each column takes.
std::string expanded_line(const Uncertainties& x, CoverageFactors* known) {
  // Only the Student's t factor goes through known, the coverage factors shared between calls; the
  // declared factor needs no lookup. When the residuals give no interval, the line ends after the
  // declared half.
  const ExpandedUncertainty declared = expanded_declared(x);
  const ExpandedUncertainty residual = expanded_from_residuals(x, known);
  std::string out = "    expanded (95 %): declared +-" + printed("%g", declared.factor) +
                    " u (k = 2, a normal distribution)";
  if (residual.defined) {
    out += "; from residuals +-" + printed("%.4g", residual.factor) + " u (Student's t, " +
           std::to_string(residual.degrees_of_freedom) + " degrees of freedom)";
  }
  return out + '\n';
}

// Builds the table's part from what was asked for and what could be computed: each optional block
// has its own flag, and x.ok guards whatever needs the parameter uncertainties. The declared
// inputs, the condition number and the outliers are still written when x.ok is false.
std::string uncertainty_table(const Report& report, CoverageFactors* known) {
  const UncertaintyReport& u = report.uncertainty;
  const Uncertainties& x = u.uncertainties;
  std::string out;
  if (u.physical_asked) out += "  physical fit (--physical): " + u.physical_note + '\n';
  // A rejection that dropped nothing is still reported, so the reader can tell it from a run
  // without --reject-outliers.
  if (u.rejection_done) {
    out += "  --reject-outliers: ";
    if (u.dropped.empty()) {
      out += "no measurement dropped\n";
    } else {
      out += std::to_string(u.dropped.size()) +
             " measurement(s) dropped, the fit above is of the others\n";
      for (const DroppedMeasurement& d : u.dropped) {
        out += "    dropped measurement " + std::to_string(d.measurement) + " (line " +
               std::to_string(d.line) + "): error" + printed("%8.4f", d.error_db) + " dB, " +
               printed("%.1f", d.ratio) + " expected spreads of" + printed("%7.4f", d.spread_db) +
               " dB\n";
      }
    }
  }
  out += "\n  uncertainties (one standard uncertainty)";
  // Singular derivatives leave no uncertainties to show, so the heading line ends with the reason
  // and no rows follow.
  if (!x.ok) {
    out += ": not defined, the model's derivatives are singular at the fitted parameters\n";
  } else {
    out += x.has_residual_estimate ? "        declared   from residuals\n" : "        declared\n";
    const double rn = rn_ohm_from_normalised(report.rn);
    // The report holds the minimum noise figure as a factor and Rn normalised to 50 ohm; both are
    // converted here to the units of their uncertainties, so a normalised 0.2 is shown as 10 ohm.
    // The from_residuals values are filled in regardless, but printed only when
    // has_residual_estimate is set.
    const ParameterRow rows[4] = {
        {"NFmin dB", "%.4f", db_from_factor(report.fmin), x.declared.nfmin_db,
         x.from_residuals.nfmin_db},
        {"Rn ohm", "%.3f", rn, x.declared.rn_ohm, x.from_residuals.rn_ohm},
        {"|GAopt|", "%.4f", std::abs(report.gamma_opt), x.declared.gamma_opt_mag,
         x.from_residuals.gamma_opt_mag},
        {"ang GAopt deg", "%.2f", angle_degrees(report.gamma_opt), x.declared.gamma_opt_deg,
         x.from_residuals.gamma_opt_deg},
    };
    for (const ParameterRow& row : rows) {
      out += "    " + padded(row.name, 15) + padded(printed(row.format, row.value), 12) +
             padded(plus_minus(row.format, row.declared), 14);
      // Without this column the padding of the declared one would trail at the line's end, so the
      // loop below strips it. The row's name is not blank, so the loop stops there at the latest.
      if (x.has_residual_estimate) out += plus_minus(row.format, row.from_residuals);
      while (out.back() == ' ') out.pop_back();
      out += '\n';
    }
  }
  // Three decimals, as the noise figures are given; fewer than 0.001 dB in
  // two digits.
  const double sigma_nf = u.sigma.sigma_nf_db;
  if (x.own_u) {
    // Each measurement's own uncertainty, in place of --sigma-nf.
    out += "    declared: noise figure each measurement's own, +-" +
           printed("%.4f", x.own_u_low_db) +
           (x.own_u_high_db > x.own_u_low_db ? " to +-" + printed("%.4f", x.own_u_high_db) : "") +
           " dB" + (x.weighted ? " (the fit weighted by 1/u^2)" : "") + ", Gamma_s +-" +
           printed("%.4g", u.sigma.sigma_gamma) + " per component (--sigma-gamma)\n";
  } else {
    // At 0.0002 dB "%.3f" would print 0.000, as if no uncertainty were declared; "%.2g" prints
    // 0.0002.
    out += "    declared: noise figure +-" +
           printed(sigma_nf >= 0.001 ? "%.3f" : "%.2g", sigma_nf) + " dB (--sigma-nf), Gamma_s +-" +
           printed("%.4g", u.sigma.sigma_gamma) + " per component (--sigma-gamma)\n";
  }
  // In a weighted fit s is a plain multiplier of the measurements' own uncertainties and so
  // carries no dB, while in the other branch it is a noise figure spread in dB. Four parameters
  // are fitted, so nine measurements leave 5 degrees of freedom.
  if (x.ok && x.has_residual_estimate && x.weighted) {
    out += "    from residuals: s =" + printed("%7.4f", x.residual_sigma_db) +
           " times the measurements' own uncertainties with " +
           std::to_string(x.degrees_of_freedom) + " degrees of freedom (N - 4)\n";
  } else if (x.ok && x.has_residual_estimate) {
    out += "    from residuals: s =" + printed("%7.4f", x.residual_sigma_db) + " dB with " +
           std::to_string(x.degrees_of_freedom) + " degrees of freedom (N - 4)\n";
  }
  if (x.ok) out += expanded_line(x, known);
  // Appended without a test here, because goodness_of_fit_lines returns an empty string when no
  // test was made.
  out += goodness_of_fit_lines(u.goodness);
  out += condition_line(u.pattern.condition);
  // The message becomes a warning only when the pattern fails to determine the parameters; the
  // JSON text from pattern_text includes it whenever it is not empty.
  if (!u.pattern.determines_parameters()) out += "    warning: " + u.pattern.message + '\n';
  for (const PatternWarning& w : u.pattern.warnings) out += "    warning: " + w.text + '\n';
  if (u.outliers_tested) {
    out += "  outliers (leave-one-out error above " + printed("%g", u.outlier_factor) +
           " expected spreads): ";
    if (u.outliers.flagged == 0) {
      out += "none\n";
    } else {
      out += std::to_string(u.outliers.flagged) + " flagged\n";
      // The points are in measurement order and counted from 1 in the text, so points[0] is
      // measurement 1. The ratio is the error in units of the expected spread: 0.3 dB against a
      // spread of 0.1 dB reads 3.0.
      for (std::size_t i = 0; i < u.outliers.points.size(); ++i) {
        const PointTest& t = u.outliers.points[i];
        if (!t.flagged) continue;
        out += "    measurement " + std::to_string(i + 1) + ": error" +
               printed("%8.4f", t.error_db) + " dB, " + printed("%.1f", t.ratio) +
               " expected spreads of" + printed("%7.4f", t.spread_db) + " dB\n";
      }
    }
  }
  if (u.has_monte_carlo) out += monte_carlo_lines(u.monte_carlo, u.seed);
  return out;
}

namespace {

// "p = 0.0259"; a p-value too small for a double's range as a bound.
std::string p_value_text(double p) {
  // A p-value that underflowed to exactly 0 also takes the bound, so it is not printed as "p = 0".
  return p < 1e-300 ? "p < 1e-300" : "p = " + printed("%.3g", p);
}

}  // namespace

// Untested gives an empty string, so callers can append the result as it is; the warning line
// follows the figures only when warned() holds.
std::string goodness_of_fit_lines(const GoodnessOfFit& g) {
  if (!g.tested) return {};
  std::string out = "    goodness of fit: chi-square " + printed("%.4g", g.chi_square) + " with " +
                    std::to_string(g.degrees_of_freedom) +
                    " degrees of freedom against the declared uncertainties, " +
                    p_value_text(g.p_value) + '\n';
  if (g.warned()) {
    out += "    warning: " + goodness_of_fit_warning(g) + '\n';
  }
  return out;
}

// Returns the bare sentence, without "warning:" or a line end, which the caller adds. The wording
// presumes that warned() is true; the limit is printed from the constant, so the text follows a
// change of it.
std::string goodness_of_fit_warning(const GoodnessOfFit& g) {
  return "the residuals are larger than the declared uncertainties allow (chi-square " +
         p_value_text(g.p_value) + ", below " + printed("%g", kGoodnessOfFitWarnP) +
         "): check that the noise figures are in dB and the declared --sigma-nf and "
         "--sigma-gamma";
}

// The limits come from the same constants that pattern_members writes to the JSON, so the two
// outputs agree. The relative one is turned into a percentage without decimals: 0.2 would read 20
// %.
std::string condition_line(double condition) {
  return "  pattern: condition number " + printed("%.3g", condition) +
         " of the scaled linear system; warned when u(Rn) > " +
         printed("%.0f", 100.0 * kRnWarnRelative) + " % of Rn or u(|GAopt|) > " +
         printed("%.2f", kGoptMagWarn) + '\n';
}

std::string monte_carlo_lines(const MonteCarloSpread& mc, std::uint64_t seed) {
  std::string out = "  Monte Carlo: " + std::to_string(mc.sets) + " simulated sets (seed " +
                    std::to_string(seed) + "), " + std::to_string(mc.failed) +
                    " refit(s) failed; standard deviation and 95 % interval\n";
  // Each row points into mc instead of copying its spread; mc outlives the loop, so the pointers
  // stay valid. One format serves the deviation and both interval ends.
  const struct {
    const char* name;
    const char* format;
    const ParameterSpread* s;
  } rows[4] = {{"NFmin dB", "%.4f", &mc.nfmin_db},
               {"Rn ohm", "%.3f", &mc.rn_ohm},
               {"|GAopt|", "%.4f", &mc.gamma_opt_mag},
               {"ang GAopt deg", "%.2f", &mc.gamma_opt_deg}};
  for (const auto& row : rows) {
    out += "    " + padded(row.name, 15) + padded(printed(row.format, row.s->std_dev), 12) + "[" +
           printed(row.format, row.s->low) + ", " + printed(row.format, row.s->high) + "]\n";
  }
  return out;
}

// Writes members only, so an object must be open in w; rejected_json adds its own members after
// these in the same object.
void measurement_members(JsonWriter& w, long line, Real mag, Real ang, Real nf_db) {
  w.key("line");
  w.integer(line);
  w.key("mag");
  w.number(mag);
  w.key("ang");
  w.number(ang);
  w.key("nf_db");
  w.number(nf_db);
}

namespace {

// The estimate from the residuals (more measurements than unknowns), or null.
void from_residuals_json(JsonWriter& w, const Uncertainties& x) {
  // The key is written before the test, so it is present in every report and null says that there
  // is no estimate. The helpers below follow the same pattern.
  w.key("from_residuals");
  if (!(x.ok && x.has_residual_estimate)) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("degrees_of_freedom");
  w.integer(x.degrees_of_freedom);
  // A weighted fit's s is relative to the measurements' own uncertainties.
  w.key(x.weighted ? "relative_scale" : "sigma_db");
  w.number(x.residual_sigma_db);
  parameters_json(w, x.from_residuals);
  w.end_object();
}

// The 95 % intervals of both estimates: the factor k, the degrees of
// freedom of Student's t (from the residuals) and k times each uncertainty.
void expanded_json(JsonWriter& w, const Uncertainties& x, CoverageFactors* known) {
  w.key("expanded");
  if (!x.ok) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("coverage");
  w.number(kCoverage);
  const ExpandedUncertainty declared = expanded_declared(x);
  w.key("declared");
  w.begin_object();
  w.key("method");
  // This text is fixed while the number below comes from expanded_declared, as in expanded_line; a
  // change of the factor there needs both texts changed too.
  w.string("k = 2");
  w.key("k");
  w.number(declared.factor);
  parameters_json(w, declared.values);
  w.end_object();
  const ExpandedUncertainty residual = expanded_from_residuals(x, known);
  w.key("from_residuals");
  // Null here leaves the declared half standing: the interval from the residuals can be missing
  // while the other is defined.
  if (!residual.defined) {
    w.null();
  } else {
    w.begin_object();
    w.key("method");
    w.string("student t");
    w.key("k");
    w.number(residual.factor);
    w.key("degrees_of_freedom");
    w.integer(residual.degrees_of_freedom);
    parameters_json(w, residual.values);
    w.end_object();
  }
  w.end_object();
}

void goodness_json(JsonWriter& w, const GoodnessOfFit& goodness) {
  w.key("goodness_of_fit");
  if (!goodness.tested) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("chi_square");
  w.number(goodness.chi_square);
  w.key("degrees_of_freedom");
  w.integer(goodness.degrees_of_freedom);
  w.key("p_value");
  w.number(goodness.p_value);
  w.key("warn_below");
  w.number(kGoodnessOfFitWarnP);
  w.key("warned");
  w.boolean(goodness.warned());
  w.end_object();
}

// The pattern's condition, its description and warnings, and the limits
// that warn.
void pattern_members(JsonWriter& w, const UncertaintyReport& u) {
  // These members go straight into the enclosing "uncertainty" object. Each warning appears twice,
  // joined into the "pattern" text and as an element of "warnings"; without any, the array is
  // empty, not null.
  w.key("condition");
  w.number(u.pattern.condition);
  w.key("pattern");
  const std::string pattern = pattern_text(u);
  if (pattern.empty()) {
    w.null();
  } else {
    w.string(pattern);
  }
  w.key("warnings");
  w.begin_array();
  for (const PatternWarning& warning : u.pattern.warnings) w.string(warning.text);
  w.end_array();
  w.key("warn_rn_relative");
  w.number(kRnWarnRelative);
  w.key("warn_gamma_opt_mag");
  w.number(kGoptMagWarn);
}

// Null means not tested and an empty "flagged" array means tested with nothing found, a difference
// readers of the JSON may rely on. The numbers count from 1, as in the table.
void outliers_json(JsonWriter& w, const UncertaintyReport& u) {
  w.key("outliers");
  if (!u.outliers_tested) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("k");
  w.number(u.outlier_factor);
  w.key("flagged");
  w.begin_array();
  for (std::size_t i = 0; i < u.outliers.points.size(); ++i) {
    if (u.outliers.points[i].flagged) w.integer(static_cast<long long>(i) + 1);
  }
  w.end_array();
  w.end_object();
}

// An empty array means that rejection ran and dropped nothing; null means that it was not done.
void rejected_json(JsonWriter& w, const UncertaintyReport& u) {
  w.key("rejected");
  if (!u.rejection_done) {
    w.null();
    return;
  }
  w.begin_array();
  for (const DroppedMeasurement& d : u.dropped) {
    w.begin_object();
    measurement_members(w, d.line, d.mag, d.ang, d.Nfdb);
    w.key("error_db");
    w.number(d.error_db);
    w.key("ratio");
    w.number(d.ratio);
    w.end_object();
  }
  w.end_array();
}

void physical_json(JsonWriter& w, const UncertaintyReport& u) {
  w.key("physical");
  if (!u.physical_asked) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("constrained");
  w.boolean(u.physical_constrained);
  w.key("note");
  w.string(u.physical_note);
  w.end_object();
}

void monte_carlo_json(JsonWriter& w, const UncertaintyReport& u) {
  w.key("monte_carlo");
  if (!u.has_monte_carlo) {
    w.null();
    return;
  }
  const MonteCarloSpread& mc = u.monte_carlo;
  w.begin_object();
  w.key("sets");
  w.integer(mc.sets);
  w.key("failed");
  w.integer(mc.failed);
  w.key("seed");
  w.integer(static_cast<long long>(u.seed));
  spread_json(w, "nfmin_db", mc.nfmin_db);
  spread_json(w, "rn_ohm", mc.rn_ohm);
  spread_json(w, "gamma_opt_mag", mc.gamma_opt_mag);
  spread_json(w, "gamma_opt_ang", mc.gamma_opt_deg);
  w.end_object();
}

}  // namespace

// The caller must have an object open in w, since a key is written first. The order of the calls
// is the order of the members in the output, and indent applies to this object alone.
void uncertainty_json(JsonWriter& w, const Report& report, int indent, CoverageFactors* known) {
  const UncertaintyReport& u = report.uncertainty;
  const Uncertainties& x = u.uncertainties;
  w.key("uncertainty");
  w.begin_object(indent);
  w.key("sigma_nf_db");
  w.number(u.sigma.sigma_nf_db);
  w.key("sigma_gamma");
  w.number(u.sigma.sigma_gamma);
  w.key("defined");
  w.boolean(x.ok);
  // When the derivatives are singular, NaN takes the place of the declared values, so the keys are
  // still written and "defined" tells the reader why they hold no numbers.
  parameters_json(w, x.ok ? x.declared : ParameterUncertainty{NAN, NAN, NAN, NAN});
  from_residuals_json(w, x);
  expanded_json(w, x, known);
  goodness_json(w, u.goodness);
  pattern_members(w, u);
  outliers_json(w, u);
  rejected_json(w, u);
  physical_json(w, u);
  monte_carlo_json(w, u);
  w.end_object();
}

// Both returns give one line that starts with "!" and ends with a line end, so it can follow a
// data line without being read as data.
std::string uncertainty_touchstone_comment(const Report& report) {
  const UncertaintyReport& u = report.uncertainty;
  const Uncertainties& x = u.uncertainties;
  // The noise figures' uncertainty: declared, or each measurement's own.
  std::string nf = "+-" + printed("%g", u.sigma.sigma_nf_db) + " dB";
  if (x.own_u) {
    nf = "each measurement's own, +-" + printed("%.3g", x.own_u_low_db) +
         (x.own_u_high_db > x.own_u_low_db ? " to +-" + printed("%.3g", x.own_u_high_db) : "") +
         " dB";
  }
  std::string line = "! standard uncertainties (noise figure " + nf + ", Gamma_s +-" +
                     printed("%g", u.sigma.sigma_gamma) + "): ";
  if (!x.ok) return line + "not defined\n";
  // The angle's uncertainty is not defined at |Gopt| = 0.
  const std::string angle = std::isfinite(x.declared.gamma_opt_deg)
                                ? printed("%.3g", x.declared.gamma_opt_deg) + " deg"
                                : std::string("undefined");
  // Rn's uncertainty is brought back from ohms to the normalised form, because the data line gives
  // Rn/50: 5 ohm becomes 0.1.
  return line + "NFmin " + printed("%.3g", x.declared.nfmin_db) + " dB, |Gopt| " +
         printed("%.3g", x.declared.gamma_opt_mag) + ", angle " + angle + ", Rn/50 " +
         printed("%.3g", rn_normalised_from_ohm(x.declared.rn_ohm)) + "\n";
}

}  // namespace nf::report
