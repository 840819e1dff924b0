// The Monte Carlo of raw bench data (--monte-carlo N with a Y or HOTCOLD
// layout): the whole chain (the raw stage, the bench corrections, the fit)
// run N times with every source of the uncertainty budget drawn at once:
//   each Y factor off by its own normal error of --sigma-y,
//   the ENR table off by one normal error at the frequency (the table's u
//     or --sigma-enr),
//   the ambient temperature off by one normal error of --sigma-t-ambient,
//   each measurement's source off its nominal Gamma_s by a normal error of
//     --sigma-gamma per component, at the plane the fit sees (the noise
//     figure moved by what the nominally fitted device gives there),
//   the receiver's noise parameters, each off by a normal error of its
//     standard uncertainty when its file gives them,
// and the spread of the refitted parameters: the check of the linear budget.
#pragma once

#include <cstdint>
#include <vector>

#include "report/computing/monte_carlo.h"
#include "report/computing/raw_budget.h"

namespace nf::report {

// The spread of `draws` refits of one frequency's raw set (raw readings as
// read). Reproducible for a given seed.
MonteCarloSpread raw_monte_carlo(const RawBench& bench, const BudgetChain& chain,
                                 const MeasurementSet& set, const Requests& requests, int draws,
                                 std::uint64_t seed);

// --monte-carlo N (nothing without it): raw_monte_carlo of every frequency
// into its report's budget, the frequencies taking the seeds S, S + 1, ...
void add_raw_monte_carlo(const RawBench& bench, const BudgetChain& chain,
                         const std::vector<MeasurementSet>& sets, const Requests& requests,
                         std::vector<RawReport>& reports);

}  // namespace nf::report
