// The Monte Carlo of raw bench data (raw_monte_carlo.h).
#include "report/computing/raw_monte_carlo.h"

#include <cmath>
#include <complex>
#include <vector>

#include "report/computing/least_squares.h"
#include "report/computing/noise_forms.h"
#include "report/computing/sweep_report.h"
#include "report/vocabulary/normal_deviates.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

// Repeats the conversion, corrections and fit of one frequency on randomly moved inputs and
// collects the scatter of the four fitted parameters. An unmoved pass comes first: it supplies the
// device model that moves the noise figures and the angle the draws are measured from. Each draw
// then works on its own copies of the bench and the set. One generator is passed through
// everything, so the order in which deviates are taken decides what a given seed produces.
constexpr int kShown = 4;

// The chain once: the raw stage with bench, the corrections, the fit. With
// a device (sigma_gamma > 0), each corrected measurement's noise figure is
// moved to what the device gives at a source drawn around its nominal one.
bool run_chain(const RawBench& bench, const BudgetCorrection* correct, MeasurementSet set,
               const Requests& requests, const double* receiver_shift,
               const NoiseParameters* device, double sigma_gamma, NormalDeviates& normal,
               ShownParameters& shown) {
  RawReport report;
  if (raw_to_noise_figures(bench, "", set, report)) return false;
  MeasurementSet fitted = set;
  if (correct != nullptr) {
    if ((*correct)(set, bench.options.t_ambient, receiver_shift, fitted)) return false;
    // Set again from the input, so the fit has the right frequency whatever the corrections leave
    // in this field.
    fitted.freq_hz = set.freq_hz;
  }
  if (device != nullptr && sigma_gamma > 0.0) {
    // The move below is written to exact alone, so points that don't match the items one for one
    // count as a failed run.
    if (fitted.exact.size() != fitted.items.size()) return false;
    for (SourcePoint& p : fitted.exact) {
      const std::complex<double> nominal = source_gamma(p);
      // Two statements fix which deviate goes to which component; C++ leaves the order of calls
      // inside one argument list open.
      const double dre = normal.next();
      const double dim = normal.next();
      const SourcePoint actual = source_point(nominal + sigma_gamma * std::complex(dre, dim), 0.0);
      // Only the difference of two model values is added, so the measurement keeps its own
      // residual: 1.30 dB measured, with 1.10 modelled at the nominal source and 1.15 at the drawn
      // one, becomes 1.35. The point's g and b stay nominal, as the bench believes them to be.
      p.nf_db += model_noise_figure_db(*device, actual.g, actual.b) -
                 model_noise_figure_db(*device, p.g, p.b);
    }
  }
  FrequencyReport f;
  fit_frequency(fitted, requests, f);
  // Written as a negation so that a NaN fails too.
  if (f.failed || !(f.report.fmin > 0.0)) return false;
  const Report& r = f.report;
  shown.nfmin_db = db_from_factor(r.fmin);
  shown.rn_ohm = rn_ohm_from_normalised(r.rn);
  shown.gamma_opt_mag = std::abs(r.gamma_opt);
  shown.gamma_opt_deg = angle_degrees(r.gamma_opt);
  return std::isfinite(shown.nfmin_db) && std::isfinite(shown.gamma_opt_deg);
}

}  // namespace

MonteCarloSpread raw_monte_carlo(const RawBench& bench, const BudgetChain& chain,
                                 const MeasurementSet& set, const Requests& requests, int draws,
                                 std::uint64_t seed) {
  const BudgetCorrection* correct = chain.correct;
  MonteCarloSpread result;
  if (draws <= 0) return result;
  Requests quiet = requests;
  quiet.fit.monte_carlo_sets = 0;
  quiet.circles.clear();
  quiet.gammas.clear();
  NormalDeviates normal(seed);
  ShownParameters nominal;
  // Without a device this run takes no deviates, so the first draw starts at the head of the
  // seed's sequence. If it fails there is nothing to draw around, and every draw is reported as
  // failed.
  if (!run_chain(bench, correct, set, quiet, nullptr, nullptr, 0.0, normal, nominal)) {
    result.failed = draws;
    result.sets = draws;
    return result;
  }
  const NoiseParameters device = noise_parameters_of_shown(nominal);
  const RawOptions& o = bench.options;
  double enr_db = 0.0;
  double u_table = 0.0;
  // A sigma_enr_db of zero or more replaces the table's u, so an explicit 0 switches this source
  // off.
  const double sigma_enr = enr_at(bench.enr, set.freq_hz, enr_db, u_table)
                               ? 0.0
                               : (o.sigma_enr_db >= 0.0 ? o.sigma_enr_db : u_table);
  std::vector<double> values[kShown];
  for (int draw = 0; draw < draws; ++draw) {
    ++result.sets;
    RawBench moved;
    moved.options = o;
    moved.tuner = bench.tuner;
    moved.enr = bench.enr;
    // One deviate for the whole table: all the states at this frequency share the same ENR error.
    const double enr_shift = sigma_enr * normal.next();
    for (EnrPoint& p : moved.enr.points) p.enr_db += enr_shift;
    moved.options.t_ambient += o.sigma_t_ambient_k * normal.next();
    MeasurementSet drawn = set;
    for (RawReading& r : drawn.raw) {
      r.y_db += o.sigma_y_db * normal.next();
      // The raw stage converts from the linear y, so it must follow y_db: 3.01 dB gives 2.00.
      r.y = std::pow(10.0, r.y_db / 10.0);
    }
    double receiver_shift[kShown] = {};
    const bool receiver = chain.receiver_uncertain && correct != nullptr;
    if (receiver) {
      for (double& v : receiver_shift) v = normal.next();
    }
    ShownParameters s;
    if (!run_chain(moved, correct, drawn, quiet, receiver ? receiver_shift : nullptr, &device,
                   requests.fit.sigma.sigma_gamma, normal, s)) {
      // Failed draws are counted in sets as well, so the spread rests on sets minus failed values.
      ++result.failed;
      continue;
    }
    values[0].push_back(s.nfmin_db);
    values[1].push_back(s.rn_ohm);
    values[2].push_back(s.gamma_opt_mag);
    // Keeps the angle within 180 degrees of the nominal one: with 179 nominal, a draw of -179 is
    // stored as 181, not as a jump of 358.
    values[3].push_back(nominal.gamma_opt_deg +
                        std::remainder(s.gamma_opt_deg - nominal.gamma_opt_deg, 360.0));
  }
  result.nfmin_db = parameter_spread(values[0]);
  result.rn_ohm = parameter_spread(values[1]);
  result.gamma_opt_mag = parameter_spread(values[2]);
  result.gamma_opt_deg = parameter_spread(values[3]);
  return result;
}

void add_raw_monte_carlo(const RawBench& bench, const BudgetChain& chain,
                         const std::vector<MeasurementSet>& sets, const Requests& requests,
                         std::vector<RawReport>& reports) {
  // Frequency by frequency, each from its own seed.
  const FitSettings& fit = requests.fit;
  if (fit.monte_carlo_sets <= 0) return;
  for (std::size_t i = 0; i < reports.size() && i < sets.size(); ++i) {
    // Only the Monte Carlo fields of the budget are written. add_raw_budgets replaces the whole
    // budget, so it has to run before this or the results are lost.
    RawBudget& b = reports[i].budget;
    b.has_monte_carlo = true;
    b.seed = fit.seed + i;
    b.monte_carlo = raw_monte_carlo(bench, chain, sets[i], requests, fit.monte_carlo_sets, b.seed);
  }
}

}  // namespace nf::report
