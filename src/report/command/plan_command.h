// noisefit-report --plan: which tuner points to measure a guessed device at,
// printed as a measurement template with the uncertainties they predict;
// with a file, the diagnosis and predicted uncertainties of its points.
#pragma once

#include <string>

#include "report/computing/noise_forms.h"
#include "report/computing/planner.h"
#include "report/computing/uncertainty_report.h"
#include "report/reading/measurements.h"

namespace nf::report {

inline constexpr int kDefaultPlanPoints = 7;
// What a template line holds in place of the noise figure to be measured.
inline constexpr const char* kTemplatePlaceholder = "____";

struct PlanOptions {
  bool asked = false;  // --plan
  bool has_device = false;
  ShownParameters device = kDefaultPlanningDevice;
  bool has_max_gamma = false;
  double max_gamma = kDefaultMaxGamma;
  std::string candidates;  // --candidates FILE
  bool has_points = false;
  int points = kDefaultPlanPoints;
};

struct PlanOutput {
  std::string text;     // standard output
  bool warned = false;  // the pattern is singular or warned (--strict: status 4)
  std::string warning;  // what for --strict's message
};

// The plan (pattern_file empty) or the judgement of pattern_file's points
// (each line's first two numbers, magnitude and angle in degrees; the rest
// of a line, such as a noise figure, ignored; blank lines skipped). A file
// that cannot be read or holds no reflection coefficient is refused
// (status 2).
InputError plan_command(const PlanOptions& plan, const FitSettings& settings,
                        const std::string& pattern_file, PlanOutput& output);

}  // namespace nf::report
