// The checks of --strict (strict_checks.h).
#include "report/command/strict_checks.h"

#include <string>
#include <vector>

#include "report/command/output_formats.h"
#include "report/computing/physical_check_text.h"
#include "report/output/render_uncertainty.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/printed.h"

namespace nf::report {
namespace {

// A frequency whose check warned, and what the check says of it there.
struct Warned {
  double freq_hz = 0.0;
  std::string detail;
};

struct StrictCheck {
  // What is warned at this frequency; empty: nothing.
  std::string (*detail)(const FrequencyReport& f, const BenchReport* bench);
  // The refusal after "FILE: ": for a file of one frequency, and for a sweep
  // (the frequencies warned, in increasing frequency).
  std::string (*one)(const std::string& detail);
  std::string (*many)(const std::vector<Warned>& warned);
};

std::string frequencies_of(const std::vector<Warned>& warned) {
  std::string text;
  for (const Warned& w : warned) text += (text.empty() ? "" : ", ") + format_frequency(w.freq_hz);
  return text;
}

std::string physical_detail(const FrequencyReport& f, const BenchReport*) {
  if (f.failed || f.report.check.passed()) return "";
  return joined_condition_names(f.report.check, ConditionState::violated);
}

std::string pattern_detail(const FrequencyReport& f, const BenchReport*) {
  if (f.failed || !f.report.uncertainty.warned()) return "";
  return f.report.uncertainty.warning();
}

std::string goodness_detail(const FrequencyReport& f, const BenchReport*) {
  if (f.failed || !f.report.uncertainty.goodness.warned()) return "";
  return goodness_of_fit_warning(f.report.uncertainty.goodness);
}

// A bench file read across a large phase step: at every frequency of the
// run, the fit failed or not.
std::string interpolation_detail(const FrequencyReport&, const BenchReport* bench) {
  return bench == nullptr ? "" : interpolation_warning(*bench);
}

constexpr StrictCheck kStrictChecks[] = {
    {physical_detail,
     [](const std::string& d) {
       return "the fitted parameters fail the physical check (" + d + ")";
     },
     [](const std::vector<Warned>& w) {
       return "the fitted parameters fail the physical check at " + frequencies_of(w);
     }},
    {pattern_detail, [](const std::string& d) { return "the pattern is warned: " + d; },
     [](const std::vector<Warned>& w) {
       return "the pattern is warned at " + frequencies_of(w) + ": " + w.front().detail;
     }},
    {goodness_detail, [](const std::string& d) { return d; },
     [](const std::vector<Warned>& w) {
       return "the residuals are larger than the declared uncertainties allow (chi-square p < " +
              printed("%g", kGoodnessOfFitWarnP) + ") at " + frequencies_of(w);
     }},
    {interpolation_detail,
     [](const std::string& d) { return "the bench interpolation is warned: " + d; },
     [](const std::vector<Warned>& w) {
       std::string text;
       for (const Warned& one : w) {
         text += (text.empty() ? "" : "; ") + std::string("at ") + format_frequency(one.freq_hz) +
                 ": " + one.detail;
       }
       return "the bench interpolation is warned " + text;
     }},
};

std::string strict_refusal(const Run& run, const std::string& what) {
  return run.shown + ": " + what + (writes_a_file(run.options) ? "; no file written" : "");
}

}  // namespace

InputError judge_fit(const Run& run) {
  const SweepReport& sweep = run.sweep;
  // Every frequency of a sweep failed: the report says why, and no file is
  // written (as for a failed single fit).
  if (!run.one_frequency && !sweep.frequencies.empty() &&
      sweep.failed == static_cast<int>(sweep.frequencies.size())) {
    std::string failed;
    for (const FrequencyReport& f : sweep.frequencies) {
      failed += (failed.empty() ? "" : ", ") + format_frequency(f.set.freq_hz);
    }
    return InputError{ExitStatus::fit_failed,
                      strict_refusal(run, "the fit failed at every frequency (" + failed + ")")};
  }
  if (!run.options.strict) return InputError{};
  for (const StrictCheck& check : kStrictChecks) {
    std::vector<Warned> warned;
    for (std::size_t i = 0; i < sweep.frequencies.size(); ++i) {
      const FrequencyReport& f = sweep.frequencies[i];
      const BenchReport* bench = i < run.bench_reports.size() ? &run.bench_reports[i] : nullptr;
      std::string detail = check.detail(f, bench);
      if (!detail.empty()) warned.push_back({f.set.freq_hz, std::move(detail)});
    }
    if (warned.empty()) continue;
    return InputError{ExitStatus::strict_refused,
                      strict_refusal(run, run.one_frequency ? check.one(warned.front().detail)
                                                            : check.many(warned))};
  }
  return InputError{};
}

}  // namespace nf::report
