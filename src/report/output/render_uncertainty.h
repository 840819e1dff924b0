// The uncertainty part of a report in each output: lines of the table, the
// "uncertainty" member of the JSON fit, the Touchstone comment line.
#pragma once

#include <cstdint>
#include <string>

#include "report/computing/expanded_uncertainty.h"
#include "report/computing/report.h"
#include "report/output/json_writer.h"

namespace nf::report {

// The table's lines after the fitted parameters (each ends in a line end).
std::string uncertainty_table(const Report& report, CoverageFactors* known = nullptr);

// Lines of that table that --plan prints too: the pattern's condition number
// with the limits of the warnings; the Monte Carlo heading (sets, seed,
// failed refits) and each parameter's standard deviation and 95 % interval.
std::string condition_line(double condition);
// The chi-square test's line (and its warning); empty when not tested.
std::string goodness_of_fit_lines(const GoodnessOfFit& g);
// What the warning and --strict's refusal say of a failed test.
std::string goodness_of_fit_warning(const GoodnessOfFit& g);
std::string monte_carlo_lines(const MonteCarloSpread& mc, std::uint64_t seed);

// The members line, mag, ang and nf_db of a measurement, in an object being
// written.
void measurement_members(JsonWriter& w, long line, Real mag, Real ang, Real nf_db);

// The key "uncertainty" and its object, in an object being written.
void uncertainty_json(JsonWriter& w, const Report& report, int indent,
                      CoverageFactors* known = nullptr);

// One "!" comment line (with its line end) of the standard uncertainties in
// the order of the noise-parameter line.
std::string uncertainty_touchstone_comment(const Report& report);

}  // namespace nf::report
