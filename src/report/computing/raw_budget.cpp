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

}  // namespace

std::vector<RawBudget> raw_budget(const RawBench& bench, const BudgetChain& budget_chain,
                                  const std::vector<MeasurementSet>& sets, const Requests& requests,
                                  double sigma_t_ambient_k) {
  const BudgetCorrection* correct = budget_chain.correct;
  Requests quiet = requests;
  quiet.fit.monte_carlo_sets = 0;
  quiet.circles.clear();
  quiet.gammas.clear();
  std::vector<RawBudget> out(sets.size());
  const std::size_t n = sets.size();
  std::vector<std::vector<double>> y_var(n, std::vector<double>(kShown, 0.0));
  std::vector<bool> ok(n, true);

  // The Y factors: one state at a time, at every frequency at once (each
  // frequency's fit sees its own measurements only).
  std::size_t most = 0;
  for (const MeasurementSet& s : sets) most = std::max(most, s.raw.size());
  if (most > kMaxBudgetMeasurements) {
    for (RawBudget& b : out) {
      b.computed = true;
      b.too_many = true;
    }
    return out;
  }
  for (std::size_t m = 0; m < most; ++m) {
    std::vector<Shown> at[2];
    for (int side = 0; side < 2; ++side) {
      std::vector<MeasurementSet> moved = sets;
      for (MeasurementSet& s : moved) {
        if (m >= s.raw.size()) continue;
        RawReading& r = s.raw[m];
        r.y_db += side == 0 ? kStepDb : -kStepDb;
        r.y = factor_from_db(r.y_db);
      }
      at[side] = chain(bench, correct, moved, quiet);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (m >= sets[i].raw.size()) continue;
      ok[i] = ok[i] && add_difference(at[0][i], at[1][i], kStepDb, bench.options.sigma_y_db,
                                      y_var[i].data());
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i].parts.push_back(
        {"Y factors (--sigma-y, each its own)", as_uncertainty(y_var[i].data())});
  }

  // The ENR: the whole table moved, one error per frequency.
  {
    std::vector<Shown> at[2];
    for (int side = 0; side < 2; ++side) {
      RawBench moved = RawBench{};
      moved.options = bench.options;
      moved.tuner = bench.tuner;
      moved.enr = bench.enr;
      for (EnrPoint& p : moved.enr.points) p.enr_db += side == 0 ? kStepDb : -kStepDb;
      at[side] = chain(moved, correct, sets, quiet);
    }
    for (std::size_t i = 0; i < n; ++i) {
      double enr_db = 0.0;
      double u_table = 0.0;
      const double sigma =
          enr_at(bench.enr, sets[i].freq_hz, enr_db, u_table)
              ? 0.0
              : (bench.options.sigma_enr_db >= 0.0 ? bench.options.sigma_enr_db : u_table);
      double v[kShown] = {};
      ok[i] = ok[i] && add_difference(at[0][i], at[1][i], kStepDb, sigma, v);
      out[i].parts.push_back({"ENR (one error at the frequency)", as_uncertainty(v)});
    }
  }

  // The ambient temperature: tuner, fixtures and the cold source together.
  {
    std::vector<Shown> at[2];
    for (int side = 0; side < 2; ++side) {
      RawBench moved = RawBench{};
      moved.options = bench.options;
      moved.tuner = bench.tuner;
      moved.enr = bench.enr;
      const double t = side == 0 ? kStepKelvin : -kStepKelvin;
      moved.options.t_ambient += t;
      at[side] = chain(moved, correct, sets, quiet);
    }
    for (std::size_t i = 0; i < n; ++i) {
      double v[kShown] = {};
      ok[i] = ok[i] && add_difference(at[0][i], at[1][i], kStepKelvin, sigma_t_ambient_k, v);
      out[i].parts.push_back({"ambient temperature (--sigma-t-ambient)", as_uncertainty(v)});
    }
  }

  // The tuner states' S-parameters: what --sigma-gamma adds to the fit's
  // propagated uncertainty, with the Y factors' own uncertainties alone.
  {
    std::vector<MeasurementSet> converted = sets;
    std::vector<MeasurementSet> fitted(n);
    for (std::size_t i = 0; i < n; ++i) {
      RawReport report;
      if (raw_to_noise_figures(bench, "", converted[i], report)) {
        ok[i] = false;
        continue;
      }
      for (std::size_t k = 0; k < report.rows.size(); ++k) {
        converted[i].u_db[k] = report.rows[k].u_y_db;
        converted[i].exact[k].u_db = report.rows[k].u_y_db;
      }
      fitted[i] = converted[i];
      if (correct != nullptr) {
        if ((*correct)(converted[i], bench.options.t_ambient, nullptr, fitted[i])) ok[i] = false;
        fitted[i].freq_hz = sets[i].freq_hz;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      double v[kShown] = {};
      if (ok[i] && requests.fit.sigma.sigma_gamma > 0.0) {
        Requests with = quiet;
        Requests without = quiet;
        without.fit.sigma.sigma_gamma = 0.0;
        FrequencyReport a;
        FrequencyReport b;
        fit_frequency(fitted[i], with, a);
        fit_frequency(fitted[i], without, b);
        const Uncertainties& ua = a.report.uncertainty.uncertainties;
        const Uncertainties& ub = b.report.uncertainty.uncertainties;
        if (a.failed || b.failed || !ua.ok || !ub.ok) {
          ok[i] = false;
        } else {
          const double wa[kShown] = {ua.declared.nfmin_db, ua.declared.rn_ohm,
                                     ua.declared.gamma_opt_mag, ua.declared.gamma_opt_deg};
          const double wb[kShown] = {ub.declared.nfmin_db, ub.declared.rn_ohm,
                                     ub.declared.gamma_opt_mag, ub.declared.gamma_opt_deg};
          for (int k = 0; k < kShown; ++k) v[k] = std::fmax(0.0, square(wa[k]) - square(wb[k]));
        }
      }
      out[i].parts.push_back({"tuner states' S-parameters (--sigma-gamma)", as_uncertainty(v)});
    }
  }

  // The receiver calibration: its four noise parameters moved one at a time
  // by a step of their standard uncertainties (taken as independent).
  if (budget_chain.receiver_uncertain && correct != nullptr) {
    std::vector<std::vector<double>> rx_var(n, std::vector<double>(kShown, 0.0));
    for (int k = 0; k < kShown; ++k) {
      std::vector<Shown> at[2];
      for (int side = 0; side < 2; ++side) {
        double shift[kShown] = {};
        shift[k] = side == 0 ? kStepSigmas : -kStepSigmas;
        at[side] = chain(bench, correct, sets, quiet, shift);
      }
      for (std::size_t i = 0; i < n; ++i) {
        ok[i] = ok[i] && add_difference(at[0][i], at[1][i], kStepSigmas, 1.0, rx_var[i].data());
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      out[i].parts.push_back(
          {"receiver calibration (its file's u)", as_uncertainty(rx_var[i].data())});
    }
  }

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
