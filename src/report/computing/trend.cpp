// The trend check of a frequency sweep.
#include "report/computing/trend.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>

#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

constexpr int kMaxNeighboursPerSide = 8;
constexpr int kMaxUsed = 2 * kMaxNeighboursPerSide;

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

// The weighted least-squares polynomial of terms coefficients (2 to 4)
// through the n points (x, y) evaluated at x = 0; with weights (weighted: u
// all above 0) also the standard uncertainty of that value. Needs n > terms.
LocalFit polynomial_at_zero(const double* x, const double* y, const double* u, int n, int terms,
                            bool weighted) {
  LocalFit fit;
  if (n < terms + 1) return fit;
  // Normal equations in the scaled abscissa (x within [-1, 1]), with the
  // right-hand side and the first unit vector beside them: the solution
  // and the first row of the inverse come together.
  constexpr int kY = 4;
  constexpr int kE = 5;
  double a[4][6] = {};
  for (int i = 0; i < n; ++i) {
    const double w = weighted ? 1.0 / (u[i] * u[i]) : 1.0;
    const double basis[4] = {1.0, x[i], x[i] * x[i], x[i] * x[i] * x[i]};
    for (int r = 0; r < terms; ++r) {
      for (int c = 0; c < terms; ++c) a[r][c] += w * basis[r] * basis[c];
      a[r][kY] += w * basis[r] * y[i];
    }
  }
  const double m00 = a[0][0];
  a[0][kE] = 1.0;
  for (int col = 0; col < terms; ++col) {
    int pivot = col;
    for (int r = col + 1; r < terms; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-12 * std::fabs(m00))) return fit;
    for (int c = 0; c < 6; ++c) std::swap(a[col][c], a[pivot][c]);
    for (int r = 0; r < terms; ++r) {
      if (r == col) continue;
      const double factor = a[r][col] / a[col][col];
      for (int c = col; c < 6; ++c) a[r][c] -= factor * a[col][c];
    }
  }
  fit.value = a[0][kY] / a[0][0];
  fit.uncertainty = weighted ? std::sqrt(std::max(0.0, a[0][kE] / a[0][0])) : 0.0;
  double inverse_row[4] = {};
  for (int r = 0; r < terms; ++r) inverse_row[r] = a[r][kE] / a[r][r];
  for (int i = 0; i < n; ++i) {
    const double w = weighted ? 1.0 / (u[i] * u[i]) : 1.0;
    const double basis[4] = {1.0, x[i], x[i] * x[i], x[i] * x[i] * x[i]};
    double weight = 0.0;
    for (int r = 0; r < terms; ++r) weight += inverse_row[r] * basis[r];
    weight *= w;
    fit.leverage += weight * weight;
  }
  fit.ok = std::isfinite(fit.value);
  return fit;
}

// The usable points in increasing frequency (positions), those not yet
// flagged linked in a list.
struct Sweep {
  const std::vector<TrendPoint>* points = nullptr;
  std::vector<int> order;  // the point at each position
  std::vector<int> prev;   // the next lower active position; -1: none
  std::vector<int> next;   // the next higher active position; -1: none
  const TrendPoint& at(int pos) const {
    return (*points)[static_cast<std::size_t>(order[static_cast<std::size_t>(pos)])];
  }
  void unlink(int pos) {
    const std::size_t p = static_cast<std::size_t>(pos);
    if (prev[p] >= 0) next[static_cast<std::size_t>(prev[p])] = next[p];
    if (next[p] >= 0) prev[static_cast<std::size_t>(next[p])] = prev[p];
  }
  // Puts back a position unlinked last (its own links kept).
  void relink(int pos) {
    const std::size_t p = static_cast<std::size_t>(pos);
    if (prev[p] >= 0) next[static_cast<std::size_t>(prev[p])] = pos;
    if (next[p] >= 0) prev[static_cast<std::size_t>(next[p])] = pos;
  }
};

int neighbours_per_side(const TrendSettings& settings) {
  return std::clamp(settings.neighbours_per_side, 2, kMaxNeighboursPerSide);
}

// The local fits of the frequency at pos through its active neighbours.
TrendFlag evaluate(const Sweep& s, int pos, const TrendSettings& settings, double z) {
  const int k = neighbours_per_side(settings);
  int below[kMaxUsed];
  int above[kMaxUsed];
  int nb = 0;
  int na = 0;
  for (int j = s.prev[static_cast<std::size_t>(pos)]; j >= 0 && nb < 2 * k;
       j = s.prev[static_cast<std::size_t>(j)]) {
    below[nb++] = j;  // nearest first
  }
  for (int j = s.next[static_cast<std::size_t>(pos)]; j >= 0 && na < 2 * k;
       j = s.next[static_cast<std::size_t>(j)]) {
    above[na++] = j;
  }
  int take_below = std::min(k, nb);
  int take_above = std::min(k, na);
  take_below = std::min(nb, take_below + (k - take_above));
  take_above = std::min(na, take_above + (k - std::min(k, nb)));
  int used[kMaxUsed];
  int n = 0;
  for (int j = take_below - 1; j >= 0; --j) used[n++] = below[j];
  for (int j = 0; j < take_above; ++j) used[n++] = above[j];

  const TrendPoint& p = s.at(pos);
  TrendFlag flag;
  if (n < 4) return flag;
  const double scale = std::max(std::fabs(s.at(used[0]).freq_hz - p.freq_hz),
                                std::fabs(s.at(used[n - 1]).freq_hz - p.freq_hz));
  if (!(scale > 0.0)) return flag;
  double x[kMaxUsed];
  for (int j = 0; j < n; ++j) x[j] = (s.at(used[j]).freq_hz - p.freq_hz) / scale;
  flag.checked = true;
  for (int q = 0; q < kTrendParameters; ++q) {
    const std::size_t qi = static_cast<std::size_t>(q);
    double y[kMaxUsed];
    double u[kMaxUsed];
    bool weighted = true;
    for (int j = 0; j < n; ++j) {
      const TrendPoint& neighbour = s.at(used[j]);
      y[j] = neighbour.value[qi];
      u[j] = neighbour.uncertainty[qi];
      weighted = weighted && u[j] > 0.0;
      // Angles unwrapped along the frequencies.
      if (q == kTrendGoptAngle && j > 0) y[j] = y[j - 1] + std::remainder(y[j] - y[j - 1], 360.0);
    }
    const LocalFit fit = polynomial_at_zero(x, y, u, n, 3, weighted);
    if (!fit.ok) {
      flag.checked = false;
      return flag;
    }
    double model = 0.0;
    if (n >= 5) {
      const LocalFit cubic = polynomial_at_zero(x, y, u, n, 4, weighted);
      if (cubic.ok) model = std::fabs(cubic.value - fit.value);
    }
    double floor = 0.0;
    switch (q) {
      case kTrendNfmin:
        floor = settings.floor_nfmin_db;
        break;
      case kTrendRn:
        floor = settings.floor_rn_fraction * std::fabs(fit.value);
        break;
      case kTrendGoptMag:
        floor = settings.floor_gamma_opt;
        break;
      default: {
        // 0.05 across the chart at the larger of the two magnitudes.
        const double mag = std::max(
            {std::fabs(p.value[kTrendGoptMag]), std::fabs(flag.expected[kTrendGoptMag]), 0.01});
        floor = std::min(180.0, degrees_from_radians(settings.floor_gamma_opt / mag));
      }
    }
    // The floor holds in the middle of a sweep; where the local fit's value
    // is less certain (near and at the ends) it grows with the spread of
    // value - fit for equal noise on every frequency.
    floor *= std::max(1.0, std::sqrt((1.0 + fit.leverage) / (1.0 + kMidSweepLeverage)));
    const double own = p.uncertainty[qi];
    if (q == kTrendGoptAngle) {
      flag.expected[qi] = std::remainder(fit.value, 360.0);
      flag.deviation[qi] = std::remainder(p.value[qi] - fit.value, 360.0);
    } else {
      flag.expected[qi] = fit.value;
      flag.deviation[qi] = p.value[qi] - fit.value;
    }
    flag.threshold[qi] = std::max(
        z * std::sqrt(own * own + fit.uncertainty * fit.uncertainty + model * model), floor);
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

// The flagging rounds over the sweep's positions.
class Rounds {
 public:
  Rounds(Sweep& sweep, const TrendSettings& settings, double z)
      : s_(sweep),
        settings_(settings),
        z_(z),
        reach_(2 * neighbours_per_side(settings)),
        flags_(sweep.order.size()),
        ratio_(sweep.order.size(), 0.0),
        version_(sweep.order.size(), 0) {}

  std::vector<TrendFlag> run(int& off_count) {
    const int n = static_cast<int>(s_.order.size());
    for (int pos = 0; pos < n; ++pos) update(pos);
    for (int pos = 0; pos < n; ++pos) consider(pos);
    const int minimum = std::max(settings_.minimum_frequencies, 5);
    int remaining = n;
    // Each round needs four neighbours for every active frequency.
    while (remaining >= minimum) {
      const int chosen = next_choice();
      if (chosen < 0) break;
      TrendFlag& flag = flags_[static_cast<std::size_t>(chosen)];
      flag.off = true;  // kept as it was when flagged
      const std::vector<Place> near = around(chosen, 2 * reach_);
      s_.unlink(chosen);
      --remaining;
      ++off_count;
      // The frequencies that had it among their neighbours are evaluated
      // again; the choice of a candidate reads the active ones within
      // twice that reach.
      for (const Place& j : near) {
        if (j.places <= reach_) update(j.pos);
      }
      for (const Place& j : near) consider(j.pos);
    }
    for (TrendFlag& f : flags_) {
      if (!f.off) f.parameters = 0;
    }
    return flags_;
  }

 private:
  using Entry = std::tuple<double, double, int, int>;  // rest, -own ratio, position, version

  void update(int pos) {
    const std::size_t p = static_cast<std::size_t>(pos);
    flags_[p] = evaluate(s_, pos, settings_, z_);
    ratio_[p] = flags_[p].checked ? worst_ratio(flags_[p]) : 0.0;
  }

  // (Re)computes a candidate's choice: how near their trend the frequencies
  // around it are without it.
  void consider(int pos) {
    const std::size_t p = static_cast<std::size_t>(pos);
    ++version_[p];
    if (flags_[p].off || !(ratio_[p] > 1.0)) return;
    s_.unlink(pos);
    double rest = 0.0;
    for (const Place& j : around(pos, reach_)) {
      const TrendFlag other = evaluate(s_, j.pos, settings_, z_);
      if (other.checked) rest = std::max(rest, worst_ratio(other));
    }
    s_.relink(pos);
    heap_.emplace(rest, -ratio_[p], pos, version_[p]);
  }

  int next_choice() {
    while (!heap_.empty()) {
      const auto [rest, own, pos, version] = heap_.top();
      heap_.pop();
      const std::size_t p = static_cast<std::size_t>(pos);
      if (version == version_[p] && !flags_[p].off && ratio_[p] > 1.0) return pos;
    }
    return -1;
  }

  struct Place {
    int pos;
    int places;  // 1: the nearest on its side
  };

  // The active positions within `steps` places of pos on each side (pos
  // itself left out; its links are read even when it is unlinked).
  std::vector<Place> around(int pos, int steps) const {
    std::vector<Place> out;
    int j = s_.prev[static_cast<std::size_t>(pos)];
    for (int k = 1; k <= steps && j >= 0; ++k, j = s_.prev[static_cast<std::size_t>(j)]) {
      out.push_back({j, k});
    }
    j = s_.next[static_cast<std::size_t>(pos)];
    for (int k = 1; k <= steps && j >= 0; ++k, j = s_.next[static_cast<std::size_t>(j)]) {
      out.push_back({j, k});
    }
    return out;
  }

  Sweep& s_;
  const TrendSettings& settings_;
  double z_;
  int reach_;
  std::vector<TrendFlag> flags_;  // by position
  std::vector<double> ratio_;     // of the current flag; 0 when not checked
  std::vector<int> version_;      // of a candidate's heap entry
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
};

}  // namespace

const char* trend_parameter_name(int parameter) {
  constexpr const char* kNames[kTrendParameters] = {"NFmin", "Rn", "|Gopt|", "Gopt angle"};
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

double two_sided_normal_quantile(double probability) {
  // erfc(z / sqrt 2) = probability, erfc decreasing: bisection to the last
  // bit of the interval.
  const double p = std::clamp(probability, 1e-300, 1.0);
  double low = 0.0;
  double high = 40.0;
  for (int i = 0; i < 200 && high - low > 0.0; ++i) {
    const double mid = 0.5 * (low + high);
    if (mid == low || mid == high) break;
    (std::erfc(mid / std::sqrt(2.0)) > p ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

TrendResult check_trend(const std::vector<TrendPoint>& points, const TrendSettings& settings) {
  TrendResult result;
  result.flags.assign(points.size(), TrendFlag{});
  Sweep sweep;
  sweep.points = &points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].usable) sweep.order.push_back(static_cast<int>(i));
  }
  std::sort(sweep.order.begin(), sweep.order.end(), [&](int a, int b) {
    return points[static_cast<std::size_t>(a)].freq_hz <
           points[static_cast<std::size_t>(b)].freq_hz;
  });
  const int n = static_cast<int>(sweep.order.size());
  const int minimum = std::max(settings.minimum_frequencies, 5);
  if (n < minimum) {
    result.not_checked = std::to_string(n) + " frequenc" + (n == 1 ? "y" : "ies") +
                         " fitted; the trend check needs at least " + std::to_string(minimum);
    return result;
  }
  for (int pos = 1; pos < n; ++pos) {
    if (!(sweep.at(pos - 1).freq_hz < sweep.at(pos).freq_hz)) {
      result.not_checked = "two fits at one frequency; the trend check needs distinct frequencies";
      return result;
    }
  }
  result.checked = true;
  result.z = std::max(settings.smallest_z,
                      two_sided_normal_quantile(settings.false_alarm / (kTrendParameters * n)));
  sweep.prev.resize(static_cast<std::size_t>(n));
  sweep.next.resize(static_cast<std::size_t>(n));
  for (int pos = 0; pos < n; ++pos) {
    sweep.prev[static_cast<std::size_t>(pos)] = pos - 1;
    sweep.next[static_cast<std::size_t>(pos)] = pos + 1 < n ? pos + 1 : -1;
  }
  Rounds rounds(sweep, settings, result.z);
  const std::vector<TrendFlag> flags = rounds.run(result.off_count);
  for (int pos = 0; pos < n; ++pos) {
    result.flags[static_cast<std::size_t>(sweep.order[static_cast<std::size_t>(pos)])] =
        flags[static_cast<std::size_t>(pos)];
  }
  return result;
}

}  // namespace nf::report
