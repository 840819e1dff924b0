// The uncertainty part of a fit's report (uncertainty_report.h).
#include "report/computing/uncertainty_report.h"

#include <cmath>
#include <complex>

#include "noise/polar.h"
#include "report/computing/noise_forms.h"
#include "report/vocabulary/numbers.h"
#include "services/failure.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

}  // namespace

InputError refuse_singular_pattern(std::span<const SourcePoint> points, const char* fit_name) {
  return refuse_singular_pattern(diagnose_pattern(points), fit_name);
}

// An empty InputError stands for "no refusal": callers test the result as a boolean, as
// name_failed_pattern does. A span within the tolerance means that all points coincide, so the
// message asks for points elsewhere; a wider pattern is described by its own diagnosis.
InputError refuse_singular_pattern(const PatternDiagnosis& d, const char* fit_name) {
  if (d.determines_parameters()) return InputError{};
  InputError error;
  error.status = ExitStatus::fit_failed;
  error.message = std::string(fit_name) +
                  " failed: the source points do not determine the four noise parameters; " +
                  (d.span <= kOnCurveTolerance
                       ? std::string("all points are one source reflection coefficient: add "
                                     "points elsewhere on the chart")
                       : d.message);
  return error;
}

// Every pair is compared as reflection coefficients, and one pair within the tolerance is enough
// to hand back the fit's own failure. This must come before the diagnosis, which would otherwise
// blame a curve for what is a repeated point.
InputError name_failed_pattern(std::span<const SourcePoint> points, const InputError& failure) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      if (std::abs(source_gamma(points[i]) - source_gamma(points[j])) <= kOnCurveTolerance) {
        return failure;
      }
    }
  }
  // Empty when the pattern does determine the parameters; the original failure then stands.
  const InputError named = refuse_singular_pattern(points, "the four-point fit");
  return named ? named : failure;
}

}  // namespace nf::report
