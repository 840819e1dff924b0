// noisefit-report --plan (plan_command.h).
#include "report/plan_command.h"

#include <cctype>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "report/files.h"
#include "report/names.h"
#include "report/numbers.h"
#include "report/printed.h"
#include "report/render_uncertainty.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

// The first two words of a line (blanks, tabs or a comma between them).
std::vector<std::string> first_words(std::string_view line, std::size_t count) {
  // Runs of separators count as one, so "0.3, 45" gives "0.3" and "45". Scanning stops after count
  // words and the rest of the line is not looked at.
  std::vector<std::string> words;
  std::size_t at = 0;
  const auto separator = [](char c) {
    // std::isspace is undefined for negative values, which a plain char can hold for bytes beyond
    // ASCII, hence the cast.
    return c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0;
  };
  while (at < line.size() && words.size() < count) {
    while (at < line.size() && separator(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !separator(line[at])) ++at;
    // Separators at the end of a line leave an empty run here, which must not become a word.
    if (at > start) words.emplace_back(line.substr(start, at - start));
  }
  return words;
}

// The reflection coefficients of a file, as the template and the
// measurement file write them: magnitude and angle in degrees.
InputError read_gammas(const std::string& path, std::vector<CDouble>& gammas) {
  const InputError error =
      read_lines(path, path, [&](std::string_view line, long number, bool) -> InputError {
        const std::vector<std::string> words = first_words(line, 2);
        // A line without words is skipped, not refused.
        if (words.empty()) return InputError{};
        Real ignored;
        double mag = 0.0;
        double deg = 0.0;
        // Only two words are requested, so a third column is ignored. A template with its noise
        // figures filled in can therefore be read back as a pattern.
        if (words.size() < 2 || !parse_decimal(words[0], ignored, mag) ||
            !parse_decimal(words[1], ignored, deg)) {
          return refused(path + ": line " + std::to_string(number) +
                         ": expected the magnitude and angle in degrees of a source reflection "
                         "coefficient");
        }
        // The negated form also refuses a NaN. A magnitude of exactly 1 is excluded as well,
        // because such a source has no conductance.
        if (!(mag >= 0.0 && mag < 1.0)) {
          return refused(path + ": line " + std::to_string(number) + ": the magnitude " + words[0] +
                         " is not that of a passive source (0 <= mag < 1)");
        }
        gammas.push_back(std::polar(mag, deg * std::numbers::pi / 180.0));
        return InputError{};
      });
  if (error.status != 0) return error;
  // An input without a single coefficient is an error here, so the callers can count on at least
  // one entry.
  if (gammas.empty()) return refused(path + ": holds no source reflection coefficient");
  return InputError{};
}

// A zero coefficient has no direction, and std::arg may give 180 degrees for it depending on the
// signs of its zeros. Returning 0 keeps the printed angle steady.
double degrees_of(CDouble gamma) {
  const double deg = std::arg(gamma) * 180.0 / std::numbers::pi;
  return std::abs(gamma) == 0.0 ? 0.0 : deg;
}

// As written in the template: magnitude to 3 decimals, angle to 2.
CDouble as_written(CDouble gamma) {
  // Rounds in polar form, the form that is printed: 0.4567 at 33.333 degrees becomes 0.457 at
  // 33.33 degrees.
  const double mag = std::round(std::abs(gamma) * 1000.0) / 1000.0;
  const double deg = std::round(degrees_of(gamma) * 100.0) / 100.0;
  return std::polar(mag, deg * std::numbers::pi / 180.0);
}

std::string device_text(const ShownParameters& d) {
  return "NFmin " + printed("%g", d.nfmin_db) + " dB, Rn " + printed("%g", d.rn_ohm) +
         " ohm, GAopt " + printed("%g", d.gopt_mag) + " at " + printed("%g", d.gopt_deg) + " deg";
}

// The predicted uncertainties, the diagnosis and the warnings.
std::string prediction_text(const ShownParameters& device, const PatternDiagnosis& d) {
  std::string out;
  // A pattern that cannot determine the four parameters has no uncertainties to show, so the text
  // ends after the reason and the condition number.
  if (!d.determines_parameters()) {
    out += "  pattern: " + d.message + '\n';
    out += "  pattern: condition number " + printed("%.3g", d.condition) +
           " of the scaled linear system\n";
    return out;
  }
  out += "  predicted uncertainties (one standard uncertainty) at the device\n";
  const Uncertainties& u = d.predicted;
  // The pattern may be adequate and the derivatives of the shown parameters still singular at this
  // device. Only the table is replaced then; the condition line and the warnings still follow.
  if (!u.ok) {
    out += "    not defined: the model's derivatives are singular at the device\n";
  } else {
    // Each row has its own format, used for the value and its uncertainty alike, so that both show
    // the same number of decimals.
    const struct {
      const char* name;
      const char* format;
      double value;
      double sigma;
    } rows[4] = {{"NFmin dB", "%.4f", device.nfmin_db, u.declared.nfmin_db},
                 {"Rn ohm", "%.3f", device.rn_ohm, u.declared.rn_ohm},
                 {"|GAopt|", "%.4f", device.gopt_mag, u.declared.gopt_mag},
                 {"ang GAopt deg", "%.2f", device.gopt_deg, u.declared.gopt_deg}};
    for (const auto& row : rows) {
      out += "    " + padded(row.name, 15) + padded(printed(row.format, row.value), 12) + "+-" +
             printed(row.format, row.sigma) + '\n';
    }
  }
  out += condition_line(d.condition);
  for (const PatternWarning& w : d.warnings) out += "    warning: " + w.text + '\n';
  return out;
}

std::string sigma_text(const MeasurementUncertainty& sigma) {
  return "  noise figures +-" + printed("%.3f", sigma.sigma_nf_db) +
         " dB (--sigma-nf), Gamma_s +-" + printed("%.4g", sigma.sigma_gamma) +
         " per component (--sigma-gamma)\n";
}

// Simulates measurements of the device at the pattern's sources. The seed is passed to the
// simulation and again to the printed lines, so the text names the seed that was used.
std::string monte_carlo_text(std::span<const CDouble> pattern, const ShownParameters& device,
                             const FitSettings& settings) {
  std::vector<SourcePoint> points;
  // The noise figure of 0 is a placeholder: at this stage there are source points but no
  // measurements, and the device's parameters are handed over separately.
  for (const CDouble& g : pattern) points.push_back(source_point(g, 0.0));
  const MonteCarloSpread mc =
      monte_carlo_spread(points, admittance_parameters(device), settings.sigma,
                         settings.monte_carlo_sets, settings.seed);
  return monte_carlo_lines(mc, settings.seed);
}

// Passes on a single message, the first warning or the reason why the pattern fails;
// prediction_text() lists them all. Without a warning output is left as it was.
void note_warnings(const PatternDiagnosis& d, PlanOutput& output) {
  if (!d.determines_parameters()) {
    output.warned = true;
    output.warning = d.message;
  } else if (!d.warnings.empty()) {
    output.warned = true;
    output.warning = d.warnings.front().text;
  }
}

}  // namespace

// Works in two modes. With a pattern file it only assesses that pattern; otherwise it gathers
// candidates, lets plan_points() choose and writes a template. Each error returns before anything
// is appended to output.text.
InputError plan_command(const PlanOptions& plan, const FitSettings& settings,
                        const std::string& pattern_file, PlanOutput& output) {
  const ShownParameters& device = plan.device;
  const std::string device_line =
      "  device: " + device_text(device) +
      (plan.has_device ? " (--device)\n" : " (the default; --device)\n");
  std::string& out = output.text;
  if (!pattern_file.empty()) {
    std::vector<CDouble> pattern;
    const InputError error = read_gammas(pattern_file, pattern);
    if (error.status != 0) return error;
    out += "noisefit-report --plan: " + shown_in_message(pattern_file) + ", " +
           std::to_string(pattern.size()) + " source points\n" + device_line +
           sigma_text(settings.sigma) + '\n';
    const PatternDiagnosis d = assess_pattern(device, pattern, settings.sigma);
    out += prediction_text(device, d);
    // The simulation runs only when sets were asked for and the pattern determines the parameters,
    // since fits to an inadequate pattern would have no meaningful spread.
    if (settings.monte_carlo_sets > 0 && d.determines_parameters()) {
      out += monte_carlo_text(pattern, device, settings);
    }
    note_warnings(d, output);
    return InputError{};
  }

  // Candidates come from the user's list when one is given and from a generated grid otherwise.
  // from records which, for the report.
  std::vector<CDouble> candidates;
  std::string from;
  if (!plan.candidates.empty()) {
    const InputError error = read_gammas(plan.candidates, candidates);
    if (error.status != 0) return error;
    from = std::to_string(candidates.size()) + " candidates of " +
           shown_in_message(plan.candidates) + " (--candidates)";
  } else {
    candidates = candidate_grid(plan.max_gamma, kDefaultGridSteps);
    from = std::to_string(candidates.size()) + " candidates: a grid of spacing " +
           printed("%.4g", plan.max_gamma / kDefaultGridSteps) +
           " within |Gamma_s| <= " + printed("%g", plan.max_gamma) +
           " and its rim every 10 deg (--max-gamma" + (plan.has_max_gamma ? ")" : ", default 0.8)");
  }
  // Checked ahead of the planner, which would only report that it found no plan. Here the message
  // can give both numbers and say whether the count was asked for or is the default.
  if (static_cast<int>(candidates.size()) < plan.points) {
    const std::string wanted =
        plan.has_points ? "--points " + std::to_string(plan.points)
                        : std::to_string(plan.points) + " points (the default of --points)";
    return refused(wanted + ": only " + std::to_string(candidates.size()) +
                   " candidates to choose from");
  }
  const Plan chosen = plan_points(device, candidates, plan.points, settings.sigma);
  if (!chosen.ok) {
    InputError error;
    // Filled in by hand instead of through refused(), because the input was well formed and this
    // outcome has its own exit status.
    error.status = 3;
    error.message = "the planner found no pattern of " + std::to_string(plan.points) +
                    " of the candidates that determines the four noise parameters";
    return error;
  }
  // Rounded before anything is predicted, so the uncertainties further down belong to the points
  // as the user will read and set them, not to the unrounded choice.
  std::vector<CDouble> written;
  for (const CDouble& g : chosen.points) written.push_back(as_written(g));
  out += "noisefit-report --plan: " + std::to_string(plan.points) + " source points\n" +
         device_line + sigma_text(settings.sigma);
  out += "  chosen from " + from + '\n';
  out +=
      "  criterion: D-optimal (the largest determinant of the information matrix of the four\n"
      "  parameters), greedy start and exchanges, then exchanges until no usual centre-plus-ring\n"
      "  pattern of as many points predicts a smaller uncertainty of any parameter\n";
  // This ratio was found by the planner for the unrounded points, unlike the prediction below the
  // template.
  out += "  largest ratio of a predicted uncertainty to the best usual pattern's: " +
         printed("%.3f", chosen.ratio_to_usual) + '\n';
  out +=
      "\n  measurement template: measure the noise figure (dB) at each source and write it\n"
      "  in place of " +
      std::string(kTemplatePlaceholder) +
      "; the lines below are then a measurement file (magnitude, angle in\n"
      "  degrees, noise figure)\n\n";
  for (const CDouble& g : written) {
    // The points already carry these decimals, so printing them loses nothing more. The width of 7
    // holds "-179.99" and keeps the columns aligned.
    out += printed("%.3f", std::abs(g)) + "  " + printed("%7.2f", degrees_of(g)) + "  " +
           kTemplatePlaceholder + '\n';
  }
  out += '\n';
  // Assessed again for the rounded points; the diagnosis stored in the plan describes the
  // unrounded ones.
  const PatternDiagnosis d = assess_pattern(device, written, settings.sigma);
  out += prediction_text(device, d);
  if (settings.monte_carlo_sets > 0 && d.determines_parameters()) {
    out += monte_carlo_text(written, device, settings);
  }
  note_warnings(d, output);
  return InputError{};
}

}  // namespace nf::report
