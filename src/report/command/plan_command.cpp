// noisefit-report --plan (plan_command.h).
#include "report/command/plan_command.h"

#include <cctype>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "report/computing/usual_patterns.h"
#include "report/output/render_uncertainty.h"
#include "report/reading/input_files.h"
#include "report/reading/template_point.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/printed.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

// The first two words of a line (blanks, tabs or a comma between them).
std::vector<std::string> first_words(std::string_view line, std::size_t count) {
  // Gathers up to count words by alternately skipping separators and taking what lies between
  // them. With count 2, "0.3, 45 2.1" gives "0.3" and "45", and the 2.1 is never looked at.
  std::vector<std::string> words;
  std::size_t at = 0;
  // The cast to unsigned char is needed because std::isspace is undefined for a negative char,
  // which a non-ASCII byte can be.
  const auto separator = [](char c) {
    return c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0;
  };
  while (at < line.size() && words.size() < count) {
    while (at < line.size() && separator(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !separator(line[at])) ++at;
    // After trailing separators the line ends with at equal to start; the test keeps an empty word
    // from being added there.
    if (at > start) words.emplace_back(line.substr(start, at - start));
  }
  return words;
}

// The reflection coefficients of a file, as the template and the
// measurement file write them: magnitude and angle in degrees; with the
// words as written (texts, when asked for).
InputError read_gammas(const std::string& path, std::vector<CDouble>& gammas,
                       std::vector<WrittenPoint>* texts = nullptr) {
  // The lambda runs on the lines of the file and refuses at the first bad one, so on an error
  // gammas and texts can already hold the points of earlier lines. Callers must drop them then.
  const InputError error =
      read_lines(path, path, [&](std::string_view line, long number, bool) -> InputError {
        const std::vector<std::string> words = first_words(line, 2);
        if (words.empty()) return InputError{};
        // The magnitude is parsed into two forms: single decides whether it is in range, mag goes
        // into the coefficient. The angle has no range check, so its Real form is unused.
        Real single;
        Real ignored;
        double mag = 0.0;
        double deg = 0.0;
        if (words.size() < 2 || !parse_decimal(words[0], single, mag) ||
            !parse_decimal(words[1], ignored, deg)) {
          return refused(path + ": line " + std::to_string(number) +
                         ": expected the magnitude and angle in degrees of a source reflection "
                         "coefficient");
        }
        // Judged as the measurement reader judges it (single precision).
        if (!(mag >= 0.0) || !(single < kOne)) {
          // The negated comparisons also catch a NaN, which would pass a plain mag < 0. Because
          // the upper bound is tested in single precision, 0.99999999 rounds to 1 and is refused
          // although the double is below 1.
          return refused(path + ": line " + std::to_string(number) + ": the magnitude " + words[0] +
                         " is not that of a passive source (0 <= mag < 1)");
        }
        gammas.push_back(gamma_of_written(mag, deg));
        // Pushed together with gammas, so index i names the same point in both vectors;
        // template_text relies on this to print a chosen candidate in its file's own words.
        if (texts != nullptr) texts->push_back({words[0], words[1], gammas.back()});
        return InputError{};
      });
  if (error) return error;
  if (gammas.empty()) return refused(path + ": holds no source reflection coefficient");
  return InputError{};
}

std::string device_text(const ShownParameters& d) {
  return "NFmin " + printed("%g", d.nfmin_db) + " dB, Rn " + printed("%g", d.rn_ohm) +
         " ohm, GAopt " + printed("%g", d.gamma_opt_mag) + " at " + printed("%g", d.gamma_opt_deg) +
         " deg";
}

// The predicted uncertainties, the diagnosis and the warnings; for a
// plan, beside those of the best usual pattern and the smallest of the
// usual patterns.
std::string prediction_text(const ShownParameters& device, const PatternDiagnosis& d,
                            const Plan* plan = nullptr) {
  // A pattern that cannot determine the four parameters has no uncertainties to show, so the text
  // ends after its message and condition number. Otherwise the table, the condition line and the
  // warnings follow in that order.
  std::string out;
  if (!d.determines_parameters()) {
    out += "  pattern: " + d.message + '\n';
    out += "  pattern: condition number " + printed("%.3g", d.condition) +
           " of the scaled linear system\n";
    return out;
  }
  out += "  predicted uncertainties (one standard uncertainty) at the device\n";
  const Uncertainties& u = d.predicted;
  // The two comparison columns need a plan, at least one usual pattern, and a defined prediction
  // for the best of them. The tests run in this order so that a null plan is never read.
  const bool beside =
      plan != nullptr && plan->usual_count > 0 && plan->usual.diagnosis.predicted.ok;
  if (!u.ok) {
    out += "    not defined: the model's derivatives are singular at the device\n";
  } else {
    // The 31 blanks match what each row puts before its first uncertainty: 4 of indent, 15 of name
    // and 12 of value. Change these widths together with the header.
    if (beside) out += std::string(31, ' ') + "this plan   best usual  smallest usual\n";
    // Stands in for the missing columns so that the rows below can be built in one way; its values
    // are not printed, since the row loop reads them only when beside is true.
    const ParameterUncertainty none;
    const ParameterUncertainty& usual = beside ? plan->usual.diagnosis.predicted.declared : none;
    const ParameterUncertainty& smallest = beside ? plan->reference : none;
    // Each row has one format for the value and its uncertainties, so they show the same number of
    // decimals, for example four for NFmin and two for the angle.
    const struct {
      const char* name;
      const char* format;
      double value;
      double sigma;
      double usual;
      double smallest;
    } rows[4] = {
        {"NFmin dB", "%.4f", device.nfmin_db, u.declared.nfmin_db, usual.nfmin_db,
         smallest.nfmin_db},
        {"Rn ohm", "%.3f", device.rn_ohm, u.declared.rn_ohm, usual.rn_ohm, smallest.rn_ohm},
        {"|GAopt|", "%.4f", device.gamma_opt_mag, u.declared.gamma_opt_mag, usual.gamma_opt_mag,
         smallest.gamma_opt_mag},
        {"ang GAopt deg", "%.2f", device.gamma_opt_deg, u.declared.gamma_opt_deg,
         usual.gamma_opt_deg, smallest.gamma_opt_deg}};
    for (const auto& row : rows) {
      std::string line = "    " + padded(row.name, 15) + padded(printed(row.format, row.value), 12);
      if (beside) {
        line += padded("+-" + printed(row.format, row.sigma), 12) +
                padded("+-" + printed(row.format, row.usual), 12) + "+-" +
                printed(row.format, row.smallest);
      } else {
        line += "+-" + printed(row.format, row.sigma);
      }
      out += line + '\n';
    }
  }
  // Printed also when the uncertainties are undefined, since the condition number describes the
  // pattern and not the derivatives at the device.
  out += condition_line(d.condition);
  for (const PatternWarning& w : d.warnings) out += "    warning: " + w.text + '\n';
  return out;
}

// What the plan was compared with and how it compares, every figure from
// the assessments of the points as written.
std::string comparison_text(const Plan& plan, CandidateKind kind, double reach) {
  std::string out;
  // Without a usual pattern there is no reference to form ratios with, so the criterion lines
  // below are left out altogether.
  if (plan.usual_count == 0) {
    return "  compared with no usual pattern: none of the centre and one or two rings" +
           std::string(kind == CandidateKind::listed ? " moved to the candidates" : "") +
           " determines the four parameters\n";
  }
  // The step shown is the difference of the first two radii; it describes the whole range only as
  // long as usual_radius spaces them evenly.
  out += "  compared with " + std::to_string(plan.usual_count) +
         " usual patterns: the centre and one or two rings of evenly spaced points,\n"
         "  radius " +
         printed_fixed(usual_radius(0, reach), 0, 3) + " to " +
         printed_fixed(usual_radius(kUsualRadii - 1, reach), 0, 3) + " in steps of " +
         printed_fixed(usual_radius(1, reach) - usual_radius(0, reach), 0, 4) +
         ", in several rotations" +
         (kind == CandidateKind::listed ? ", each moved to its nearest candidates" : "") + '\n';
  out +=
      "  criterion: the largest ratio, over the four parameters, of a predicted uncertainty to\n"
      "  the smallest any usual pattern predicts for that parameter (lower is better); a\n"
      "  D-optimal start, then exchanges that lower it\n";
  out += "  criterion of this plan " + printed("%.3f", plan.ratio_to_usual) +
         ", of the best usual pattern " + printed("%.3f", plan.usual.ratio) + ": " +
         usual_shape_text(plan.usual.shape) + '\n';
  if (plan.is_usual) {
    out += "  no pattern found beats the best usual pattern by the criterion: the plan is it\n";
  }
  // The ratio is the largest of four, so at most 1 means that it holds for each parameter. Ratios
  // 0.90, 0.95, 0.80 and 0.98 give 0.98 and print the line; a single 1.02 among them would
  // suppress it.
  if (plan.ratio_to_usual <= 1.0) {
    out += "  no usual pattern predicts a smaller uncertainty of any parameter\n";
  }
  return out;
}

std::string sigma_text(const MeasurementUncertainty& sigma) {
  return "  noise figures +-" + printed("%.3f", sigma.sigma_nf_db) +
         " dB (--sigma-nf), Gamma_s +-" + printed("%.4g", sigma.sigma_gamma) +
         " per component (--sigma-gamma)\n";
}

// Both callers come here only when sets were asked for and the pattern determines the parameters.
// The seed that drives the draws is also passed to the text.
std::string monte_carlo_text(std::span<const CDouble> pattern, const ShownParameters& device,
                             const FitSettings& settings) {
  std::vector<SourcePoint> points;
  for (const CDouble& g : pattern) points.push_back(source_point(g, 0.0));
  const MonteCarloSpread mc =
      monte_carlo_spread(points, noise_parameters_of_shown(device), settings.sigma,
                         settings.monte_carlo_sets, settings.seed);
  return monte_carlo_lines(mc, settings.seed);
}

// Singularity takes precedence over the warnings, and only the first warning is kept for the
// one-line message; prediction_text has already listed them all. With neither, output keeps its
// defaults.
void note_warnings(const PatternDiagnosis& d, PlanOutput& output) {
  if (!d.determines_parameters()) {
    output.warned = true;
    output.warning = d.message;
  } else if (!d.warnings.empty()) {
    output.warned = true;
    output.warning = d.warnings.front().text;
  }
}

// "  device: ..." with where it came from.
std::string device_line(const PlanOptions& plan) {
  return "  device: " + device_text(plan.device) +
         (plan.has_device ? " (--device)\n" : " (the default; --device)\n");
}

// --plan FILE: FILE's points judged.
InputError judge_pattern(const PlanOptions& plan, const FitSettings& settings,
                         const std::string& pattern_file, PlanOutput& output) {
  std::vector<CDouble> pattern;
  // Read before anything is added to output.text, so a refused file leaves the output empty of a
  // half-written report.
  if (InputError error = read_gammas(pattern_file, pattern)) return error;
  std::string& out = output.text;
  out += "noisefit-report --plan: " + shown_in_message(pattern_file) + ", " +
         std::to_string(pattern.size()) + " source points\n" + device_line(plan) +
         sigma_text(settings.sigma) + '\n';
  // One diagnosis serves the table, the Monte Carlo condition and the warning, so the three cannot
  // disagree.
  const PatternDiagnosis d = assess_pattern(plan.device, pattern, settings.sigma);
  out += prediction_text(plan.device, d);
  if (settings.monte_carlo_sets > 0 && d.determines_parameters()) {
    out += monte_carlo_text(pattern, plan.device, settings);
  }
  note_warnings(d, output);
  return InputError{};
}

// The candidates to choose from: --candidates FILE's points (listed: as
// written) or the grid of --max-gamma; from says which.
InputError plan_candidates(const PlanOptions& plan, PlanRequest& request,
                           std::vector<CDouble>& candidates, std::vector<WrittenPoint>& listed,
                           std::string& from) {
  // Fills candidates and from in both branches, but listed only for a file. The grid branch leaves
  // request.kind as the caller set it, which is grid.
  if (!plan.candidates.empty()) {
    if (InputError error = read_gammas(plan.candidates, candidates, &listed)) return error;
    request.kind = CandidateKind::listed;
    from = std::to_string(candidates.size()) + " candidates of " +
           shown_in_message(plan.candidates) + " (--candidates)";
  } else {
    candidates = candidate_grid(plan.max_gamma, kDefaultGridSteps);
    from = std::to_string(candidates.size()) + " candidates: a grid of spacing " +
           printed("%.4g", plan.max_gamma / kDefaultGridSteps) +
           " within |Gamma_s| <= " + printed("%g", plan.max_gamma) +
           " and its rim every 10 deg (--max-gamma" + (plan.has_max_gamma ? ")" : ", default 0.8)");
  }
  // Exactly as many candidates as points is enough: for 7 points, 7 pass and 6 are refused.
  // Repeated lines of a file each count, as read_gammas does not merge them.
  if (static_cast<int>(candidates.size()) >= plan.points) return InputError{};
  // The message blames --points only if it was given; otherwise it says that the number is the
  // default.
  const std::string wanted =
      plan.has_points ? "--points " + std::to_string(plan.points)
                      : std::to_string(plan.points) + " points (the default of --points)";
  return refused(wanted + ": only " + std::to_string(candidates.size()) +
                 " candidates to choose from");
}

// The measurement template: the chosen points as written, each with the
// placeholder for its noise figure.
std::string template_text(const Plan& chosen, const std::vector<WrittenPoint>& listed,
                          double max_gamma) {
  std::string out =
      "\n  measurement template: measure the noise figure (dB) at each source and write it\n"
      "  in place of " +
      std::string(kTemplatePlaceholder) +
      "; the lines below are then a measurement file (magnitude, angle in\n"
      "  degrees, noise figure)\n\n";
  for (std::size_t i = 0; i < chosen.chosen.size(); ++i) {
    const auto c = static_cast<std::size_t>(chosen.chosen[i]);
    // An index within listed is a candidate from the file and keeps its original spelling. For a
    // grid listed is empty, so each point goes through written_point.
    const WrittenPoint w =
        c < listed.size() ? listed[c] : written_point(chosen.points[i], max_gamma);
    // Right-aligns the angle in 7 columns: "45" gets 5 blanks. The size test comes first because 7
    // minus a longer length would wrap around to a huge unsigned count.
    out += w.magnitude + "  " + std::string(w.angle.size() < 7 ? 7 - w.angle.size() : 0, ' ') +
           w.angle + "  " + kTemplatePlaceholder + '\n';
  }
  return out + '\n';
}

}  // namespace

InputError plan_command(const PlanOptions& plan, const FitSettings& settings,
                        const std::string& pattern_file, PlanOutput& output) {
  // Judging a file uses only the device and the settings; the number of points, the candidates and
  // the largest magnitude play no part.
  if (!pattern_file.empty()) return judge_pattern(plan, settings, pattern_file, output);
  std::vector<CDouble> candidates;
  std::vector<WrittenPoint> listed;
  std::string from;
  PlanRequest request{plan.points, settings.sigma, CandidateKind::grid, plan.max_gamma, nullptr};
  // Must come before plan_points, since it supplies the candidates and may switch request.kind to
  // listed.
  if (InputError e = plan_candidates(plan, request, candidates, listed, from)) return e;
  const Plan chosen = plan_points(plan.device, candidates, request);
  // Nothing has been written to output yet, so this failure carries only its message and the
  // fit_failed status.
  if (!chosen.ok) {
    return InputError{ExitStatus::fit_failed,
                      "the planner found no pattern of " + std::to_string(plan.points) +
                          " of the candidates that determines the four noise parameters"};
  }
  std::string& out = output.text;
  out += "noisefit-report --plan: " + std::to_string(plan.points) + " source points\n" +
         device_line(plan) + sigma_text(settings.sigma);
  out += "  chosen from " + from;
  if (!chosen.added.empty()) {
    out += "\n  and the " + std::to_string(chosen.added.size()) +
           " points of the best usual pattern that are not on the grid";
  }
  out += '\n';
  // The radius that the usual patterns are described against: the grid's limit, or for listed
  // candidates their largest magnitude. Candidates at 0.2, 0.55 and 0.7 give 0.7, whatever
  // --max-gamma says.
  const double reach = request.kind == CandidateKind::grid ? plan.max_gamma : [&] {
    double largest = 0.0;
    for (const CDouble& g : candidates) largest = std::fmax(largest, std::abs(g));
    return largest;
  }();
  out += comparison_text(chosen, request.kind, reach);
  out += template_text(chosen, listed, plan.max_gamma);
  const PatternDiagnosis& d = chosen.diagnosis;
  // Passing the plan is what turns on the comparison columns; judge_pattern leaves it out.
  out += prediction_text(plan.device, d, &chosen);
  if (settings.monte_carlo_sets > 0 && d.determines_parameters()) {
    out += monte_carlo_text(chosen.points, plan.device, settings);
  }
  note_warnings(d, output);
  return InputError{};
}

}  // namespace nf::report
