// The ranges of the declared measurement uncertainties, one table for the
// command line (--sigma-nf, --sigma-gamma, with --plan too), its help text
// and the Python module. Outside them the propagation means nothing (an
// uncertainty of 1e-300 dB makes every residual infinitely many spreads;
// one of 1e154 dB overflows the variances).
#pragma once

#include <string>

namespace nf::report {

struct DeclaredRange {
  const char* what;   // for the messages
  const char* unit;   // " dB", or "" for a reflection coefficient's component
  double low;         // the smallest value above 0 accepted
  double high;        // the largest accepted
  bool zero_allowed;  // 0: the uncertainty is not declared
};

// --sigma-nf: the standard uncertainty of a measured noise figure.
inline constexpr DeclaredRange kSigmaNfRange{"the noise-figure uncertainty", " dB", 1e-4, 10.0,
                                             false};
// --sigma-gamma: of each component of a source reflection coefficient.
inline constexpr DeclaredRange kSigmaGammaRange{"the uncertainty of Gamma_s", "", 1e-6, 0.25, true};

// Whether value lies in the range (a NaN never does).
bool within(const DeclaredRange& range, double value);

// "from 0.0001 to 10 dB", "0, or from 1e-06 to 0.25": the range as the
// messages and the help text say it.
std::string range_text(const DeclaredRange& range);

// "<what> must be ..." with the range, for a refusal.
std::string range_refusal(const DeclaredRange& range);

}  // namespace nf::report
