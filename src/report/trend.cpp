// The trend check of a frequency sweep.
#include "report/trend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nf::report {
namespace {

struct LocalFit {
  double value = 0.0;
  double uncertainty = 0.0;  // 0 without weights
  // The sum of the squared weights of the neighbours in the value (the value
  // is sum w_j y_j): with equal noise s on every frequency, value - fit has
  // the standard deviation s sqrt(1 + leverage).
  double leverage = 0.0;
  bool ok = false;
};

// The leverage of a quadratic through three frequencies on each side at
// equal steps, evaluated at the middle: where the floors hold unscaled.
constexpr double kMidSweepLeverage = 0.5;

// The weighted least-squares polynomial of terms coefficients (2: a line, 3:
// a quadratic) through (x, y) evaluated at x = 0;
// with weights (all u > 0) also the standard uncertainty of that value.
LocalFit polynomial_at_zero(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& u, int terms) {
  LocalFit fit;
  const std::size_t n = x.size();
  if (n < static_cast<std::size_t>(terms) + 1) return fit;
  bool weighted = true;
  for (const double s : u) weighted = weighted && s > 0.0;
  // Normal equations in the scaled abscissa; at most 3 x 3, well conditioned
  // since x spans [-1, 1].
  double m[3][4] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weighted ? 1.0 / (u[i] * u[i]) : 1.0;
    const double basis[3] = {1.0, x[i], x[i] * x[i]};
    for (int r = 0; r < terms; ++r) {
      for (int c = 0; c < terms; ++c) m[r][c] += w * basis[r] * basis[c];
      m[r][3] += w * basis[r] * y[i];
    }
  }
  // The inverse's (0, 0) element comes with it: solve for e0 beside the
  // right-hand side.
  double a[3][5];
  for (int r = 0; r < terms; ++r) {
    for (int c = 0; c < terms; ++c) a[r][c] = m[r][c];
    a[r][3] = m[r][3];
    a[r][4] = r == 0 ? 1.0 : 0.0;
  }
  for (int col = 0; col < terms; ++col) {
    int pivot = col;
    for (int r = col + 1; r < terms; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-12 * std::fabs(m[0][0]))) return fit;
    for (int c = 0; c < 5; ++c) std::swap(a[col][c], a[pivot][c]);
    for (int r = 0; r < terms; ++r) {
      if (r == col) continue;
      const double factor = a[r][col] / a[col][col];
      for (int c = col; c < 5; ++c) a[r][c] -= factor * a[col][c];
    }
  }
  fit.value = a[0][3] / a[0][0];
  fit.uncertainty = weighted ? std::sqrt(std::max(0.0, a[0][4] / a[0][0])) : 0.0;
  // Row 0 of the inverse of the normal matrix gives the weights.
  double inverse_row[3] = {};
  for (int r = 0; r < terms; ++r) inverse_row[r] = a[r][4] / a[r][r];
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weighted ? 1.0 / (u[i] * u[i]) : 1.0;
    const double basis[3] = {1.0, x[i], x[i] * x[i]};
    double weight = 0.0;
    for (int r = 0; r < terms; ++r) weight += inverse_row[r] * basis[r];
    weight *= w;
    fit.leverage += weight * weight;
  }
  fit.ok = std::isfinite(fit.value);
  return fit;
}

// The local fits of point i through up to k active neighbours on each side
// (sorted holds the point indices in increasing frequency).
TrendFlag evaluate(const std::vector<TrendPoint>& points, const std::vector<int>& sorted,
                   const std::vector<bool>& active, int i, const TrendSettings& settings) {
  std::vector<int> below;
  std::vector<int> above;
  for (const int j : sorted) {
    if (j == i || !active[static_cast<std::size_t>(j)]) continue;
    (points[static_cast<std::size_t>(j)].freq_hz < points[static_cast<std::size_t>(i)].freq_hz
         ? below
         : above)
        .push_back(j);
  }
  std::reverse(below.begin(), below.end());  // nearest first
  const std::size_t k = static_cast<std::size_t>(settings.neighbours_per_side);
  std::size_t take_below = std::min(k, below.size());
  std::size_t take_above = std::min(k, above.size());
  take_below = std::min(below.size(), take_below + (k - take_above));
  take_above = std::min(above.size(), take_above + (k - std::min(k, below.size())));
  std::vector<int> used(below.begin(), below.begin() + static_cast<long>(take_below));
  used.insert(used.end(), above.begin(), above.begin() + static_cast<long>(take_above));

  const TrendPoint& p = points[static_cast<std::size_t>(i)];
  double scale = 0.0;
  for (const int j : used) {
    scale = std::max(scale, std::fabs(points[static_cast<std::size_t>(j)].freq_hz - p.freq_hz));
  }
  TrendFlag flag;
  if (used.size() < 4 || !(scale > 0.0)) return flag;
  std::vector<double> x;
  for (const int j : used)
    x.push_back((points[static_cast<std::size_t>(j)].freq_hz - p.freq_hz) / scale);
  const double floors[kTrendParameters] = {settings.floor_nfmin_db, 0.0, settings.floor_gopt,
                                           settings.floor_gopt};
  flag.checked = true;
  for (int q = 0; q < kTrendParameters; ++q) {
    std::vector<double> y;
    std::vector<double> u;
    for (const int j : used) {
      y.push_back(points[static_cast<std::size_t>(j)].value[static_cast<std::size_t>(q)]);
      u.push_back(points[static_cast<std::size_t>(j)].uncertainty[static_cast<std::size_t>(q)]);
    }
    const LocalFit fit = polynomial_at_zero(x, y, u, 3);
    if (!fit.ok) {
      flag.checked = false;
      return flag;
    }
    const std::size_t qi = static_cast<std::size_t>(q);
    // The floor holds in the middle of a sweep; where the local fit's value
    // is less certain (near and at the ends) it grows with the spread of
    // value - fit for equal noise on every frequency.
    const double spread = std::sqrt((1.0 + fit.leverage) / (1.0 + kMidSweepLeverage));
    const double floor =
        (q == kTrendRn ? settings.floor_rn_fraction * std::fabs(fit.value) : floors[q]) *
        std::max(1.0, spread);
    const double own = p.uncertainty[qi];
    flag.expected[qi] = fit.value;
    flag.deviation[qi] = p.value[qi] - fit.value;
    flag.threshold[qi] = std::max(
        settings.k_sigma * std::sqrt(own * own + fit.uncertainty * fit.uncertainty), floor);
    if (!(std::fabs(flag.deviation[qi]) <= flag.threshold[qi])) flag.parameters |= 1u << q;
  }
  return flag;
}

// The largest deviation/threshold ratio of a flag (infinite for a value that
// is not a number).
double worst_ratio(const TrendFlag& flag) {
  double worst = 0.0;
  for (int q = 0; q < kTrendParameters; ++q) {
    const std::size_t qi = static_cast<std::size_t>(q);
    const double ratio = std::fabs(flag.deviation[qi]) / flag.threshold[qi];
    worst = std::isnan(ratio) ? INFINITY : std::max(worst, ratio);
  }
  return worst;
}

}  // namespace

const char* trend_parameter_name(int parameter) {
  constexpr const char* kNames[kTrendParameters] = {"NFmin", "Rn", "Re Gopt", "Im Gopt"};
  return parameter >= 0 && parameter < kTrendParameters ? kNames[parameter] : "?";
}

std::string trend_parameter_list(unsigned parameters) {
  std::string out;
  for (int q = 0; q < kTrendParameters; ++q) {
    if ((parameters & (1u << q)) == 0) continue;
    if (!out.empty()) out += ", ";
    out += trend_parameter_name(q);
  }
  return out;
}

TrendResult check_trend(const std::vector<TrendPoint>& points, const TrendSettings& settings) {
  TrendResult result;
  result.flags.assign(points.size(), TrendFlag{});
  std::vector<int> sorted;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].usable) sorted.push_back(static_cast<int>(i));
  }
  std::sort(sorted.begin(), sorted.end(), [&](int a, int b) {
    return points[static_cast<std::size_t>(a)].freq_hz <
           points[static_cast<std::size_t>(b)].freq_hz;
  });
  const int minimum = std::max(settings.minimum_frequencies, 5);
  if (static_cast<int>(sorted.size()) < minimum) {
    result.not_checked = std::to_string(sorted.size()) + " frequenc" +
                         (sorted.size() == 1 ? "y" : "ies") +
                         " fitted; the trend check needs at least " + std::to_string(minimum);
    return result;
  }
  for (std::size_t s = 1; s < sorted.size(); ++s) {
    const TrendPoint& a = points[static_cast<std::size_t>(sorted[s - 1])];
    const TrendPoint& b = points[static_cast<std::size_t>(sorted[s])];
    if (!(a.freq_hz < b.freq_hz)) {
      result.not_checked = "two fits at one frequency; the trend check needs distinct frequencies";
      return result;
    }
  }
  result.checked = true;
  std::vector<bool> active(points.size(), false);
  for (const int i : sorted) active[static_cast<std::size_t>(i)] = true;
  int remaining = static_cast<int>(sorted.size());
  // Each round needs four neighbours for every active frequency.
  while (remaining >= minimum) {
    std::vector<int> candidates;
    for (const int i : sorted) {
      const std::size_t ii = static_cast<std::size_t>(i);
      if (result.flags[ii].off) continue;  // kept as it was when flagged
      result.flags[ii] = evaluate(points, sorted, active, i, settings);
      if (result.flags[ii].checked && worst_ratio(result.flags[ii]) > 1.0) candidates.push_back(i);
    }
    if (candidates.empty()) break;
    // The candidate whose removal leaves the others nearest their trend: a
    // bad frequency next to an end also throws the end's extrapolated fit
    // off, further than its own deviation goes.
    int chosen = -1;
    double chosen_rest = INFINITY;
    double chosen_own = 0.0;
    std::vector<int> in_order;  // the active frequencies in increasing order
    for (const int i : sorted) {
      if (active[static_cast<std::size_t>(i)]) in_order.push_back(i);
    }
    // Only frequencies within 2k places of the one removed have it among
    // their neighbours; the others keep the ratios of this round.
    const long reach = 2L * settings.neighbours_per_side;
    for (const int c : candidates) {
      std::vector<bool> without = active;
      without[static_cast<std::size_t>(c)] = false;
      const long at = std::find(in_order.begin(), in_order.end(), c) - in_order.begin();
      double rest = 0.0;
      for (long k = 0; k < static_cast<long>(in_order.size()); ++k) {
        const int j = in_order[static_cast<std::size_t>(k)];
        if (j == c) continue;
        const TrendFlag other = std::labs(k - at) <= reach
                                    ? evaluate(points, sorted, without, j, settings)
                                    : result.flags[static_cast<std::size_t>(j)];
        if (other.checked) rest = std::max(rest, worst_ratio(other));
      }
      const double own = worst_ratio(result.flags[static_cast<std::size_t>(c)]);
      if (rest < chosen_rest || (rest == chosen_rest && own > chosen_own)) {
        chosen = c;
        chosen_rest = rest;
        chosen_own = own;
      }
    }
    result.flags[static_cast<std::size_t>(chosen)].off = true;
    active[static_cast<std::size_t>(chosen)] = false;
    --remaining;
    ++result.off_count;
  }
  // A frequency not flagged keeps its local fits of the last round but no
  // parameter bits (after the last flag a round may not have run again).
  for (TrendFlag& flag : result.flags) {
    if (!flag.off) flag.parameters = 0;
  }
  return result;
}

}  // namespace nf::report
