// The budget: the chain run again with one source moved at a time.
#include "report/computing/raw_budget.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "report/computing/sweep_report.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

constexpr int kShown = 4;
// The steps of the central differences: in dB for Y and the ENR, in K for
// the ambient temperature.
constexpr double kStepDb = 1e-3;
constexpr double kStepKelvin = 0.05;
// The receiver's parameters: in their standard uncertainties.
constexpr double kStepSigmas = 0.01;

struct Shown {
  bool ok = false;
  double v[kShown] = {};
};

double square(double v) {
  return v * v;
}

// The fitted parameters of every set after the chain: raw stage, corrections, fit.
std::vector<Shown> chain(const RawBench& bench, const BudgetCorrection* correct,
                         std::vector<MeasurementSet> sets, const Requests& requests,
                         const double* receiver_shift = nullptr) {
  std::vector<Shown> out(sets.size());
  std::vector<MeasurementSet> fitted(sets.size());
  std::vector<bool> usable(sets.size(), true);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    RawReport report;
    if (raw_to_noise_figures(bench, "", sets[i], report)) {
      usable[i] = false;
      continue;
    }
    if (correct == nullptr) {
      fitted[i] = sets[i];
      continue;
    }
    if ((*correct)(sets[i], bench.options.t_ambient, receiver_shift, fitted[i])) {
      usable[i] = false;
    }
    fitted[i].freq_hz = sets[i].freq_hz;
  }
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!usable[i]) continue;
    FrequencyReport f;
    fit_frequency(fitted[i], requests, f);
    if (f.failed) continue;
    const Report& r = f.report;
    Shown& s = out[i];
    s.ok = r.fmin > 0.0;
    s.v[0] = db_from_factor(r.fmin);
    s.v[1] = rn_ohm_from_normalised(r.rn);
    s.v[2] = std::abs(r.gamma_opt);
    s.v[3] = angle_degrees(r.gamma_opt);
  }
  return out;
}

ParameterUncertainty as_uncertainty(const double v[kShown]) {
  return {std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
}

// The variance each parameter takes from a source: ((p+ - p-) / 2h)^2 sigma^2,
// summed into variance; false where a fit failed.
bool add_difference(const Shown& plus, const Shown& minus, double step, double sigma,
                    double variance[kShown]) {
  if (!plus.ok || !minus.ok) return false;
  for (int k = 0; k < kShown; ++k) {
    double d = plus.v[k] - minus.v[k];
    if (k == 3) d = std::remainder(d, 360.0);
    variance[k] += square(d / (2.0 * step) * sigma);
  }
  return true;
}

// What every part of a budget works with: the bench, the chain, the sets,
// the requests without Monte Carlo and requests, the budgets being filled
// and whether each frequency's parts are defined.
struct BudgetRun {
  const RawBench& bench;
  const BudgetChain& chain;
  const std::vector<MeasurementSet>& sets;
  const Requests& requests;
  Requests quiet;
  std::vector<RawBudget>& out;
  std::vector<bool>& ok;
  double sigma_t_ambient_k = 0.0;
};

// The chain at both sides of a step of one of the bench's quantities: move
// changes a copy of the bench (its options, tuner and ENR table) for a side
// (+1 or -1).
template <typename Move>
void chain_both_sides(const BudgetRun& run, const Move& move, std::vector<Shown> (&at)[2]) {
  for (int side = 0; side < 2; ++side) {
    RawBench moved = RawBench{};
    moved.options = run.bench.options;
    moved.tuner = run.bench.tuner;
    moved.enr = run.bench.enr;
    move(moved, side == 0 ? 1.0 : -1.0);
    at[side] = chain(moved, run.chain.correct, run.sets, run.quiet);
  }
}

// The Y factors: one state at a time, at every frequency at once (each
// frequency's fit sees its own measurements only).
void y_factor_part(BudgetRun& run) {
  const std::size_t n = run.sets.size();
  std::size_t most = 0;
  for (const MeasurementSet& s : run.sets) most = std::max(most, s.raw.size());
  std::vector<std::vector<double>> y_var(n, std::vector<double>(kShown, 0.0));
  for (std::size_t m = 0; m < most; ++m) {
    std::vector<Shown> at[2];
    for (int side = 0; side < 2; ++side) {
      std::vector<MeasurementSet> moved = run.sets;
      for (MeasurementSet& s : moved) {
        if (m >= s.raw.size()) continue;
        RawReading& r = s.raw[m];
        r.y_db += side == 0 ? kStepDb : -kStepDb;
        r.y = factor_from_db(r.y_db);
      }
      at[side] = chain(run.bench, run.chain.correct, moved, run.quiet);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (m >= run.sets[i].raw.size()) continue;
      run.ok[i] = run.ok[i] && add_difference(at[0][i], at[1][i], kStepDb,
                                              run.bench.options.sigma_y_db, y_var[i].data());
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    run.out[i].parts.push_back(
        {"Y factors (--sigma-y, each its own)", as_uncertainty(y_var[i].data())});
  }
}

// The ENR: the whole table moved, one error per frequency.
void enr_part(BudgetRun& run) {
  const std::size_t n = run.sets.size();
  std::vector<Shown> at[2];
  chain_both_sides(
      run,
      [](RawBench& moved, double sign) {
        for (EnrPoint& p : moved.enr.points) p.enr_db += sign * kStepDb;
      },
      at);
  for (std::size_t i = 0; i < n; ++i) {
    double enr_db = 0.0;
    double u_table = 0.0;
    const double sigma =
        enr_at(run.bench.enr, run.sets[i].freq_hz, enr_db, u_table)
            ? 0.0
            : (run.bench.options.sigma_enr_db >= 0.0 ? run.bench.options.sigma_enr_db : u_table);
    double v[kShown] = {};
    run.ok[i] = run.ok[i] && add_difference(at[0][i], at[1][i], kStepDb, sigma, v);
    run.out[i].parts.push_back({"ENR (one error at the frequency)", as_uncertainty(v)});
  }
}

// The ambient temperature: tuner, fixtures and the cold source together.
void ambient_part(BudgetRun& run) {
  const std::size_t n = run.sets.size();
  std::vector<Shown> at[2];
  chain_both_sides(
      run, [](RawBench& moved, double sign) { moved.options.t_ambient += sign * kStepKelvin; }, at);
  for (std::size_t i = 0; i < n; ++i) {
    double v[kShown] = {};
    run.ok[i] =
        run.ok[i] && add_difference(at[0][i], at[1][i], kStepKelvin, run.sigma_t_ambient_k, v);
    run.out[i].parts.push_back({"ambient temperature (--sigma-t-ambient)", as_uncertainty(v)});
  }
}

// The tuner states' S-parameters: what --sigma-gamma adds to the fit's
// propagated uncertainty, with the Y factors' own uncertainties alone.
void tuner_part(BudgetRun& run) {
  const std::size_t n = run.sets.size();
  std::vector<MeasurementSet> converted = run.sets;
  std::vector<MeasurementSet> fitted(n);
  for (std::size_t i = 0; i < n; ++i) {
    RawReport report;
    if (raw_to_noise_figures(run.bench, "", converted[i], report)) {
      run.ok[i] = false;
      continue;
    }
    for (std::size_t k = 0; k < report.rows.size(); ++k) {
      converted[i].u_db[k] = report.rows[k].u_y_db;
      converted[i].exact[k].u_db = report.rows[k].u_y_db;
    }
    fitted[i] = converted[i];
    if (run.chain.correct != nullptr) {
      if ((*run.chain.correct)(converted[i], run.bench.options.t_ambient, nullptr, fitted[i]))
        run.ok[i] = false;
      fitted[i].freq_hz = run.sets[i].freq_hz;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    double v[kShown] = {};
    if (run.ok[i] && run.requests.fit.sigma.sigma_gamma > 0.0) {
      Requests with = run.quiet;
      Requests without = run.quiet;
      without.fit.sigma.sigma_gamma = 0.0;
      FrequencyReport a;
      FrequencyReport b;
      fit_frequency(fitted[i], with, a);
      fit_frequency(fitted[i], without, b);
      const Uncertainties& ua = a.report.uncertainty.uncertainties;
      const Uncertainties& ub = b.report.uncertainty.uncertainties;
      if (a.failed || b.failed || !ua.ok || !ub.ok) {
        run.ok[i] = false;
      } else {
        const double wa[kShown] = {ua.declared.nfmin_db, ua.declared.rn_ohm,
                                   ua.declared.gamma_opt_mag, ua.declared.gamma_opt_deg};
        const double wb[kShown] = {ub.declared.nfmin_db, ub.declared.rn_ohm,
                                   ub.declared.gamma_opt_mag, ub.declared.gamma_opt_deg};
        for (int k = 0; k < kShown; ++k) v[k] = std::fmax(0.0, square(wa[k]) - square(wb[k]));
      }
    }
    run.out[i].parts.push_back({"tuner states' S-parameters (--sigma-gamma)", as_uncertainty(v)});
  }
}

// The receiver calibration: its four noise parameters moved one at a time
// by a step of their standard uncertainties (taken as independent).
void receiver_part(BudgetRun& run) {
  const std::size_t n = run.sets.size();
  if (!run.chain.receiver_uncertain || run.chain.correct == nullptr) return;
  std::vector<std::vector<double>> rx_var(n, std::vector<double>(kShown, 0.0));
  for (int k = 0; k < kShown; ++k) {
    std::vector<Shown> at[2];
    for (int side = 0; side < 2; ++side) {
      double shift[kShown] = {};
      shift[k] = side == 0 ? kStepSigmas : -kStepSigmas;
      at[side] = chain(run.bench, run.chain.correct, run.sets, run.quiet, shift);
    }
    for (std::size_t i = 0; i < n; ++i) {
      run.ok[i] =
          run.ok[i] && add_difference(at[0][i], at[1][i], kStepSigmas, 1.0, rx_var[i].data());
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    run.out[i].parts.push_back(
        {"receiver calibration (its file's u)", as_uncertainty(rx_var[i].data())});
  }
}

}  // namespace

std::vector<RawBudget> raw_budget(const RawBench& bench, const BudgetChain& budget_chain,
                                  const std::vector<MeasurementSet>& sets, const Requests& requests,
                                  double sigma_t_ambient_k) {
  Requests quiet = requests;
  quiet.fit.monte_carlo_sets = 0;
  quiet.circles.clear();
  quiet.gammas.clear();
  std::vector<RawBudget> out(sets.size());
  const std::size_t n = sets.size();
  std::vector<bool> ok(n, true);
  std::size_t most = 0;
  for (const MeasurementSet& s : sets) most = std::max(most, s.raw.size());
  if (most > kMaxBudgetMeasurements) {
    for (RawBudget& b : out) {
      b.computed = true;
      b.too_many = true;
    }
    return out;
  }
  BudgetRun run{bench, budget_chain, sets, requests, quiet, out, ok, sigma_t_ambient_k};
  y_factor_part(run);
  enr_part(run);
  ambient_part(run);
  tuner_part(run);
  receiver_part(run);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].computed = true;
    out[i].defined = ok[i];
    double total[kShown] = {};
    for (const BudgetPart& p : out[i].parts) {
      const double v[kShown] = {p.u.nfmin_db, p.u.rn_ohm, p.u.gamma_opt_mag, p.u.gamma_opt_deg};
      for (int k = 0; k < kShown; ++k) total[k] += square(v[k]);
    }
    out[i].combined = as_uncertainty(total);
  }
  return out;
}

void add_raw_budgets(const RawBench& bench, const BudgetChain& chain,
                     const std::vector<MeasurementSet>& sets, const Requests& requests,
                     std::vector<RawReport>& reports) {
  std::vector<RawBudget> budgets =
      raw_budget(bench, chain, sets, requests, bench.options.sigma_t_ambient_k);
  for (std::size_t i = 0; i < reports.size() && i < budgets.size(); ++i) {
    reports[i].budget = std::move(budgets[i]);
  }
}

}  // namespace nf::report
