// The uncertainty budget of parameters fitted to raw bench data: each
// parameter's standard uncertainty split into its sources, each found by
// carrying a small change of that source through the whole chain (the raw
// stage, the bench corrections, the fit) and scaled by the source's
// standard uncertainty:
//   the Y factors (--sigma-y, each measurement's own, independent),
//   the ENR (one error at a frequency shifts every state alike),
//   the ambient temperature (--sigma-t-ambient; one error for the run),
//   the tuner states' S-parameters (--sigma-gamma, as the fit propagates it),
//   the receiver calibration (--receiver's file with its standard
//     uncertainties as `!` comments: NFmin, |Gopt|, angle and Rn each moved
//     by its own, taken as independent),
// combined as the root sum of squares.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "report/computing/raw_stage.h"
#include "report/computing/report.h"
#include "report/computing/uncertainty.h"

namespace nf::report {

// (BudgetPart and RawBudget are raw_stage.h's: a RawReport holds its budget.)
// The most measurements at one frequency the budget is computed for: its Y
// part refits the chain twice per measurement.
inline constexpr std::size_t kMaxBudgetMeasurements = 400;

// The bench corrections of one frequency's measurements at the tuner plane
// with the networks at ambient t_ambient (K), as the run applies them;
// receiver_shift (null: none) moves the receiver's noise parameters (NFmin,
// |Gopt|, angle, Rn) by that many of their standard uncertainties.
using BudgetCorrection =
    std::function<InputError(const MeasurementSet& tuner_plane, double t_ambient,
                             const double* receiver_shift, MeasurementSet& device)>;

// Where the budget's chain starts: the bench corrections (null: none) and
// whether the receiver's file gives its standard uncertainties.
struct BudgetChain {
  const BudgetCorrection* correct = nullptr;
  bool receiver_uncertain = false;
};

// One budget per set (the raw sets of the file, their raw readings as read;
// correct: the bench corrections, or null). requests: the fit's settings
// (--sigma-gamma among them; Monte Carlo is not run for the budget).
std::vector<RawBudget> raw_budget(const RawBench& bench, const BudgetChain& chain,
                                  const std::vector<MeasurementSet>& sets, const Requests& requests,
                                  double sigma_t_ambient_k);

// The budgets of a sweep's raw reports (one per frequency), computed into them.
void add_raw_budgets(const RawBench& bench, const BudgetChain& chain,
                     const std::vector<MeasurementSet>& sets, const Requests& requests,
                     std::vector<RawReport>& reports);

}  // namespace nf::report
