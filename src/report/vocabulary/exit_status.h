// The exit statuses of noisefit-report, each what the manual's EXIT STATUS
// says of it. A run's status is one of these; a refusal carries the one it
// ends the run with.
#pragma once

namespace nf::report {

enum class ExitStatus : int {
  done = 0,
  refused = 2,         // bad input or usage
  fit_failed = 3,      // the fit failed (in a sweep: at some frequency)
  strict_refused = 4,  // --strict and a violated check or a warning
};

// The process's exit status.
constexpr int exit_code(ExitStatus status) {
  return static_cast<int>(status);
}

}  // namespace nf::report
