// The physical fit: the free fit, then Gauss-Newton on the faces of the
// physical region.
#include "report/physical_fit.h"

#include <cmath>
#include <complex>
#include <limits>
#include <memory>

#include "report/small_qr.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

// Lower limit that project() puts on r and gopt. It stays above zero so that both remain strictly
// positive on a face, and a result sitting on it is reported through r_at_floor or gopt_at_floor.
constexpr double kFloor = 1e-9;
constexpr double kStepTolerance = 1e-10;
// A parameter close to zero, such as bopt = 0, is measured against this instead of its own size.
// Its step must then be at most 1e-10 * 1e-6 = 1e-16, where a purely relative test would ask for
// exactly 0.
constexpr double kSmallestScale = 1e-6;
constexpr int kMaxCorrections = 200;
// The loop runs from 0 to this value inclusive, so 31 fractions are tried, the last being 2^-30,
// about 1e-9 of the correction.
constexpr int kMaxHalvings = 30;
// The derivative of 10 log10(f) is this constant, about 4.343, divided by f. It turns derivatives
// of the linear noise factor into derivatives in dB.
const double kDbPerNeper = 10.0 / std::log(10.0);

// (r, gopt, bopt) on a face as the full parameters.
AdmittanceParameters on_face(PhysicalBoundary face, const double x[3]) {
  AdmittanceParameters p;
  p.r = x[0];
  p.gopt = x[1];
  p.bopt = x[2];
  // Each face removes fmin as an unknown, which leaves three. With r = 0.1 and gopt = 0.5 the
  // noise bound gives fmin = 1 + 4 * 0.1 * 0.5 = 1.2, and the other face gives 1.
  p.fmin = face == PhysicalBoundary::noise_bound ? 1.0 + 4.0 * x[0] * x[1] : 1.0;
  return p;
}

// A view of the points taking part in a fit. It owns nothing, so the arrays must outlive it; a
// null use means that all count points take part.
struct Rows {
  const SourcePoint* points;
  int count;
  const bool* use;
};

double sum_of_squares(const AdmittanceParameters& p, const Rows& rows) {
  double sum = 0.0;
  for (int i = 0; i < rows.count; ++i) {
    if (rows.use != nullptr && !rows.use[i]) continue;
    const double modelled = model_noise_figure_db(p, rows.points[i].g, rows.points[i].b);
    // One undefined model value makes the whole sum infinite. A trial point of this kind then
    // loses the comparison in fit_face() without a separate check.
    if (!std::isfinite(modelled)) return std::numeric_limits<double>::infinity();
    const double e = rows.points[i].nf_db - modelled;
    sum += e * e;
  }
  return sum;
}

// The infinite default sum lets the first usable fit win the comparison in fit_physical(), and ok
// stays false when the start itself has no finite sum.
struct FaceFit {
  bool ok = false;
  double x[3] = {};
  double sum = std::numeric_limits<double>::infinity();
  int iterations = 0;
};

// Clamps r and gopt and leaves bopt free, since the susceptance may have either sign. std::fmax
// also replaces a NaN by the floor.
void project(double x[3]) {
  x[0] = std::fmax(x[0], kFloor);
  x[1] = std::fmax(x[1], kFloor);
}

// Projected Gauss-Newton on one face: each trial point is put back inside
// r, gopt >= kFloor, and accepted with the largest fraction 1, 1/2 ... of the
// correction that lowers the sum; stops when a correction is at most 1e-10
// of its parameter or none lowers the sum.
FaceFit fit_face(PhysicalBoundary face, const Rows& rows, const double start[3]) {
  FaceFit fit;
  for (int j = 0; j < 3; ++j) fit.x[j] = start[j];
  project(fit.x);
  fit.sum = sum_of_squares(on_face(face, fit.x), rows);
  if (!std::isfinite(fit.sum)) return fit;
  // Allocated once for all corrections and sized for every point. Only the first m rows are filled
  // when some points are not in use, and only three of the kUnknowns columns carry data.
  const auto a_storage =
      std::make_unique<double[][kUnknowns]>(static_cast<std::size_t>(rows.count));
  std::vector<double> rhs_storage(static_cast<std::size_t>(rows.count));
  double(*a)[kUnknowns] = a_storage.get();
  double* rhs = rhs_storage.data();
  for (int correction = 0; correction < kMaxCorrections; ++correction) {
    const AdmittanceParameters p = on_face(face, fit.x);
    int m = 0;
    for (int i = 0; i < rows.count; ++i) {
      if (rows.use != nullptr && !rows.use[i]) continue;
      const SourcePoint& s = rows.points[i];
      const double dg = s.g - p.gopt;
      const double db = s.b - p.bopt;
      const double distance = (dg * dg + db * db) / s.g;
      const double f = p.fmin + p.r * distance;
      // Chain rule factor from the noise factor f to dB, shared by the three derivatives of this
      // row.
      const double w = kDbPerNeper / f;
      const bool bound = face == PhysicalBoundary::noise_bound;
      // On the noise bound fmin = 1 + 4 r gopt moves with r and gopt, which adds 4 gopt here and 4
      // r to the next column. On the other face fmin is constant and adds nothing.
      a[m][0] = w * (distance + (bound ? 4.0 * p.gopt : 0.0));
      a[m][1] = w * (-2.0 * p.r * dg / s.g + (bound ? 4.0 * p.r : 0.0));
      a[m][2] = w * (-2.0 * p.r * db / s.g);
      rhs[m] = s.nf_db - 10.0 * std::log10(f);
      ++m;
    }
    const SmallQr qr = factor_scaled(a, rhs, m, 3);
    double step[kUnknowns];
    // Without a solution of the linear system the point reached so far is kept as the result of
    // this face.
    if (!solve_factored(qr, step)) break;
    bool small = true;
    for (int j = 0; j < 3; ++j) {
      // Written as a negated <= so that a NaN step counts as not small and is not mistaken for
      // convergence.
      if (!(std::fabs(step[j]) <=
            kStepTolerance * std::fmax(std::fabs(fit.x[j]), kSmallestScale))) {
        small = false;
      }
    }
    if (small) break;
    double fraction = 1.0;
    bool accepted = false;
    // For a step of 0.8 in bopt the trials move by 0.8, 0.4, 0.2 and so on. The first that lowers
    // the sum is taken, not the best of them.
    for (int halving = 0; halving <= kMaxHalvings; ++halving, fraction *= 0.5) {
      double trial[3];
      for (int j = 0; j < 3; ++j) trial[j] = fit.x[j] + fraction * step[j];
      project(trial);
      const double trial_sum = sum_of_squares(on_face(face, trial), rows);
      // Strictly lower, so the sum falls with every accepted correction and an infinite or NaN
      // trial sum is rejected.
      if (trial_sum < fit.sum) {
        for (int j = 0; j < 3; ++j) fit.x[j] = trial[j];
        fit.sum = trial_sum;
        accepted = true;
        break;
      }
    }
    if (!accepted) break;
    fit.iterations = correction + 1;
  }
  // Also true when the loop ended without a small step, at the correction limit or with no
  // fraction accepted: the point is still the best one found from this start.
  fit.ok = std::isfinite(fit.sum);
  return fit;
}

// Converts yopt, normalised to the reference admittance, to the reflection coefficient that
// check_physical() takes. yopt = 1 is a match and gives 0.
PhysicalCheck check_of(const AdmittanceParameters& p) {
  const CDouble yopt(p.gopt, p.bopt);
  return check_physical(p.fmin, p.r, (1.0 - yopt) / (1.0 + yopt));
}

std::string broken_conditions(const PhysicalCheck& check) {
  std::string text;
  const auto add = [&text](bool ok, const char* condition) {
    if (ok) return;
    if (!text.empty()) text += ", ";
    text += condition;
  };
  add(check.fmin_ok, kConditionFmin);
  add(check.r_ok, kConditionR);
  add(check.gamma_ok, kConditionGamma);
  add(check.bound_ok, kConditionBound);
  return text;
}

}  // namespace

PhysicalFit fit_physical(std::span<const SourcePoint> points, std::span<const bool> use) {
  PhysicalFit result;
  const int count = static_cast<int>(points.size());
  // Returns the default result, whose outcome is singular, before a flag beyond the end of use
  // could be read.
  if (!use.empty() && use.size() < points.size()) return result;
  // A plain bool array, because std::vector<bool> packs its bits and cannot be viewed as a span of
  // bool.
  const std::unique_ptr<bool[]> used_storage = std::make_unique<bool[]>(points.size());
  bool* used = used_storage.get();
  // Index of the used point with the lowest noise figure. The first one wins a tie.
  int quietest = -1;
  for (int i = 0; i < count; ++i) {
    used[i] = use.empty() || use[static_cast<std::size_t>(i)];
    if (used[i] && (quietest < 0 || points[static_cast<std::size_t>(i)].nf_db <
                                        points[static_cast<std::size_t>(quietest)].nf_db)) {
      quietest = i;
    }
  }
  const Rows rows{points.data(), count, used};
  result.free_fit = fit_selected(points, std::span<const bool>(used, points.size()));
  result.outcome = result.free_fit.outcome;
  if (result.free_fit.outcome == FitOutcome::singular) return result;
  const AdmittanceParameters& free = result.free_fit.parameters;
  // The free check and the free sum are filled only for a converged fit. After no convergence the
  // code goes straight to the faces, with the free parameters serving as a start where they are
  // usable.
  if (result.free_fit.outcome == FitOutcome::converged) {
    result.free_check = check_of(free);
    result.free_sum_db2 = sum_of_squares(free, rows);
    if (result.free_check.violations() == 0) {
      result.parameters = free;
      result.check = result.free_check;
      result.sum_db2 = result.free_sum_db2;
      result.iterations = result.free_fit.iterations;
      return result;
    }
  }

  const SourcePoint& q = points[static_cast<std::size_t>(quietest)];
  const double r_start = free.r > 0.0 && std::isfinite(free.r) ? free.r : 0.1;
  // Two starts on each of two faces make four fits. The second start takes gopt and bopt from the
  // quietest source, which helps when the free fit's optimum is far off; both share the same r.
  const double starts[2][3] = {
      {r_start, free.gopt > 0.0 && std::isfinite(free.gopt) ? free.gopt : 0.1,
       std::isfinite(free.bopt) ? free.bopt : 0.0},
      {r_start, q.g, q.b},
  };
  FaceFit best;
  PhysicalBoundary best_face = PhysicalBoundary::none;
  for (PhysicalBoundary face : {PhysicalBoundary::noise_bound, PhysicalBoundary::fmin_one}) {
    for (const auto& start : starts) {
      const FaceFit fit = fit_face(face, rows, start);
      // On equal sums the earlier fit stays, so the noise bound is preferred to Fmin = 1 and the
      // free fit's start to the quietest source.
      if (fit.ok && fit.sum < best.sum) {
        best = fit;
        best_face = face;
      }
    }
  }
  if (!best.ok) {
    result.outcome = FitOutcome::no_convergence;
    return result;
  }
  result.outcome = FitOutcome::converged;
  result.constrained = true;
  result.boundary = best_face;
  result.parameters = on_face(best_face, best.x);
  // project() stores exactly kFloor when it clamps, so this comparison recognises a held parameter
  // without a tolerance.
  result.r_at_floor = best.x[0] <= kFloor;
  result.gopt_at_floor = best.x[1] <= kFloor;
  result.check = check_of(result.parameters);
  // On the face Fmin - 1 = 4N the check's own form of N (from GAopt) and the
  // admittance form r gopt can each differ from the face in the last bits:
  // fmin is then moved down until both hold.
  const auto inside = [&result] {
    const AdmittanceParameters& p = result.parameters;
    return result.check.bound_ok && p.fmin - 1.0 <= 4.0 * p.r * p.gopt;
  };
  for (int nudge = 0; nudge < 8 && !inside(); ++nudge) {
    // Moves fmin to the next smaller double, at most eight times, and repeats the check because
    // its verdict depends on fmin.
    result.parameters.fmin = std::nextafter(result.parameters.fmin, 0.0);
    result.check = check_of(result.parameters);
  }
  // Summed again instead of copied from best, since the nudges may have changed fmin.
  result.sum_db2 = sum_of_squares(result.parameters, rows);
  result.iterations = best.iterations;
  result.note = result.free_fit.outcome == FitOutcome::converged
                    ? "the free fit lies outside the physical region (" +
                          broken_conditions(result.free_check) + " fails)"
                    : std::string("the free fit did not converge");
  result.note += best_face == PhysicalBoundary::noise_bound
                     ? "; fitted on the boundary Fmin - 1 = 4N"
                     : "; fitted on the boundary Fmin = 1";
  if (result.r_at_floor) result.note += " with r held at 0";
  if (result.gopt_at_floor) result.note += " with |GAopt| held at 1";
  return result;
}

}  // namespace nf::report
