// The pattern's diagnosis: the condition of the linear system, the best line
// and circle through the points in the reflection plane, and the predicted
// uncertainties.
#include "report/computing/pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>

#include "report/computing/small_qr.h"
#include "report/vocabulary/parallel_blocks.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

double linear_condition(std::span<const SourcePoint> points) {
  const int m = static_cast<int>(points.size());
  const auto storage = std::make_unique<double[][kUnknowns]>(static_cast<std::size_t>(m));
  double(*a)[kUnknowns] = storage.get();
  for (int i = 0; i < m; ++i) {
    const SourcePoint& s = points.data()[i];
    a[i][0] = 1.0;
    a[i][1] = 1.0 / s.g;
    a[i][2] = (s.g * s.g + s.b * s.b) / s.g;
    a[i][3] = -2.0 * s.b / s.g;
  }
  return scaled_condition(factor_scaled(a, nullptr, m, kUnknowns));
}

double cross(CDouble o, CDouble a, CDouble b) {
  return (a.real() - o.real()) * (b.imag() - o.imag()) -
         (a.imag() - o.imag()) * (b.real() - o.real());
}

// The convex hull of the points, counter-clockwise, without points on its
// edges (Andrew's monotone chain); the points are sorted on the way.
std::vector<CDouble> convex_hull(std::vector<CDouble>& z) {
  std::sort(z.begin(), z.end(), [](CDouble a, CDouble b) {
    return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag());
  });
  z.erase(std::unique(z.begin(), z.end()), z.end());
  if (z.size() < 3) return z;
  std::vector<CDouble> hull(2 * z.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < z.size(); ++i) {  // lower chain
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], z[i]) <= 0.0) --k;
    hull[k++] = z[i];
  }
  const std::size_t lower = k + 1;
  for (std::size_t i = z.size() - 1; i-- > 0;) {  // upper chain
    while (k >= lower && cross(hull[k - 2], hull[k - 1], z[i]) <= 0.0) --k;
    hull[k++] = z[i];
  }
  hull.resize(k - 1);  // the last point is the first
  return hull;
}

// Points strictly inside the convex polygon of the points farthest out in
// a few directions are inside the hull: they are left out before the sort
// (Akl and Toussaint's heuristic). Only those inside by this margin,
// relative to the square of the points' extent, so that rounding cannot
// make a point left out one the hull would have kept.
constexpr double kInsideMargin = 1e-9;

// The points of z not strictly inside the polygon of the points farthest
// out in the directions (given counter-clockwise), in their order; all of
// them when that polygon has fewer than three corners.
std::vector<CDouble> outside_of_extremes(std::span<const CDouble> z,
                                         std::span<const CDouble> directions) {
  std::vector<CDouble> corners;
  for (const CDouble d : directions) {
    std::size_t best = 0;
    double farthest = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < z.size(); ++i) {
      const double along = d.real() * z[i].real() + d.imag() * z[i].imag();
      if (along > farthest) {
        farthest = along;
        best = i;
      }
    }
    if (z.empty()) break;
    if (corners.empty() || corners.back() != z[best]) corners.push_back(z[best]);
  }
  while (corners.size() > 1 && corners.back() == corners.front()) corners.pop_back();
  if (corners.size() < 3) return std::vector<CDouble>(z.begin(), z.end());
  double low_x = corners[0].real(), high_x = low_x, low_y = corners[0].imag(), high_y = low_y;
  for (const CDouble c : corners) {
    low_x = std::fmin(low_x, c.real());
    high_x = std::fmax(high_x, c.real());
    low_y = std::fmin(low_y, c.imag());
    high_y = std::fmax(high_y, c.imag());
  }
  const double extent = std::fmax(high_x - low_x, high_y - low_y);
  const double margin = kInsideMargin * extent * extent;
  std::vector<CDouble> kept;
  const std::size_t n = corners.size();
  for (const CDouble p : z) {
    bool inside = true;
    for (std::size_t k = 0; k < n && inside; ++k) {
      inside = cross(corners[k], corners[k + 1 == n ? 0 : k + 1], p) > margin;
    }
    if (!inside) kept.push_back(p);
  }
  return kept;
}

// The points that can be corners of the hull: those outside the octagon of
// the extremes of x, y, x + y and x - y, then of those the ones outside the
// polygon of the extremes in 32 directions.
std::vector<CDouble> hull_candidates(std::span<const CDouble> points) {
  const CDouble octagon[] = {{-1.0, 0.0}, {-1.0, -1.0}, {0.0, -1.0}, {1.0, -1.0},
                             {1.0, 0.0},  {1.0, 1.0},   {0.0, 1.0},  {-1.0, 1.0}};
  const std::vector<CDouble> first = outside_of_extremes(points, octagon);
  constexpr int kDirections = 32;
  CDouble directions[kDirections];
  for (int k = 0; k < kDirections; ++k) {
    directions[k] = std::polar(1.0, 2.0 * std::numbers::pi * k / kDirections);
  }
  return outside_of_extremes(first, directions);
}

// The largest distance between two of the points, squared: the diameter of
// their convex hull, found among its antipodal pairs by rotating calipers.
// N log N for the hull, linear after it.
double span_squared(std::span<const CDouble> points) {
  std::vector<CDouble> z = hull_candidates(points);
  const std::vector<CDouble> hull = convex_hull(z);
  const std::size_t h = hull.size();
  if (h < 2) return 0.0;
  if (h == 2) return std::norm(hull[0] - hull[1]);
  double best = 0.0;
  std::size_t j = 1;
  for (std::size_t i = 0; i < h; ++i) {
    const std::size_t next = (i + 1) % h;
    // The vertex farthest from the edge (i, next): the area it spans with
    // the edge grows up to it and falls after it.
    for (std::size_t steps = 0; steps < h; ++steps) {
      const std::size_t after = (j + 1) % h;
      if (!(cross(hull[i], hull[next], hull[after]) > cross(hull[i], hull[next], hull[j]))) break;
      j = after;
    }
    best = std::max({best, std::norm(hull[i] - hull[j]), std::norm(hull[next] - hull[j])});
  }
  return best;
}

struct Line {
  CDouble point;
  CDouble direction;  // unit length
  double distance = 0.0;
};

// The total-least-squares line: through the centroid along the principal
// axis of the points.
Line best_line(const CDouble gamma[], int m) {
  Line line;
  CDouble centroid;
  for (int i = 0; i < m; ++i) centroid += gamma[i];
  centroid /= static_cast<double>(m);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (int i = 0; i < m; ++i) {
    const CDouble d = gamma[i] - centroid;
    sxx += d.real() * d.real();
    syy += d.imag() * d.imag();
    sxy += d.real() * d.imag();
  }
  const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
  line.point = centroid;
  line.direction = std::polar(1.0, theta);
  for (int i = 0; i < m; ++i) {
    const CDouble d = (gamma[i] - centroid) * std::conj(line.direction);
    line.distance = std::max(line.distance, std::fabs(d.imag()));
  }
  return line;
}

struct Circle {
  bool found = false;
  CDouble centre;
  double radius = 0.0;
  double distance = std::numeric_limits<double>::infinity();
};

// The algebraic circle fit: |z - c|^2 = R^2 written as the linear equation
// x^2 + y^2 = 2 a x + 2 b y + k, solved in the least-squares sense about the
// centroid (its 3 x 3 normal equations by Cramer's rule: the centred
// columns are well conditioned), then the largest geometric distance from
// it.
Circle best_circle(const CDouble gamma[], int m) {
  Circle circle;
  CDouble centroid;
  for (int i = 0; i < m; ++i) centroid += gamma[i];
  centroid /= static_cast<double>(m);
  // Centred: u = x - x0, v = y - y0, w = u^2 + v^2 = 2 a u + 2 b v + k.
  double suu = 0, suv = 0, svv = 0, su = 0, sv = 0, sw = 0, suw = 0, svw = 0;
  for (int i = 0; i < m; ++i) {
    const double u = gamma[i].real() - centroid.real();
    const double v = gamma[i].imag() - centroid.imag();
    const double w = u * u + v * v;
    suu += u * u;
    suv += u * v;
    svv += v * v;
    su += u;
    sv += v;
    sw += w;
    suw += u * w;
    svw += v * w;
  }
  const double n = static_cast<double>(m);
  // Unknowns (2a, 2b, k); rows: sum u, sum v, sum 1 times the equation.
  const double mat[3][3] = {{suu, suv, su}, {suv, svv, sv}, {su, sv, n}};
  const double rhs[3] = {suw, svw, sw};
  const auto det3 = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double det = det3(mat);
  const double size = suu + svv;
  if (!(std::fabs(det) > 1e-14 * size * size * n) || !std::isfinite(det)) return circle;
  double x[3];
  for (int c = 0; c < 3; ++c) {
    double replaced[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) replaced[i][j] = j == c ? rhs[i] : mat[i][j];
    }
    x[c] = det3(replaced) / det;
  }
  const double a = 0.5 * x[0];
  const double b = 0.5 * x[1];
  const double r2 = x[2] + a * a + b * b;
  if (!(r2 > 0.0)) return circle;
  circle.found = true;
  circle.centre = centroid + CDouble(a, b);
  circle.radius = std::sqrt(r2);
  circle.distance = 0.0;
  for (int i = 0; i < m; ++i) {
    circle.distance = std::max(
        circle.distance, std::fabs(std::sqrt(std::norm(gamma[i] - circle.centre)) - circle.radius));
  }
  return circle;
}

void name_line(const Line& line, const CDouble gamma[], int m, PatternDiagnosis& d) {
  double off_axis = 0.0;
  for (int i = 0; i < m; ++i) off_axis = std::max(off_axis, std::fabs(gamma[i].imag()));
  d.centre = line.point;
  d.direction = line.direction;
  d.curve_distance = line.distance;
  if (off_axis <= kOnCurveTolerance) {
    d.kind = PatternKind::real_axis;
    d.direction = 1.0;
    d.message =
        "all points lie on the real axis of the reflection plane: add a point off the "
        "real axis";
    return;
  }
  d.kind = PatternKind::straight_line;
  // The line's point nearest the centre of the chart names it.
  const CDouble along = line.point * std::conj(line.direction);
  d.centre = line.point - along.real() * line.direction;
  double angle = angle_degrees(line.direction);
  if (angle < 0.0) angle += 180.0;
  d.message = format(
      "all points lie on one straight line of the reflection plane (through "
      "%.2f%+.2fj at %.1f deg): add a point off that line",
      d.centre.real(), d.centre.imag(), angle);
}

void name_circle(const Circle& circle, PatternDiagnosis& d) {
  d.centre = circle.centre;
  d.radius = circle.radius;
  d.curve_distance = circle.distance;
  if (std::abs(circle.centre) <= kOnCurveTolerance) {
    d.kind = PatternKind::one_centred_circle;
    d.centre = 0.0;
    d.message = format(
        "all points lie on the circle |Gamma_s| = %.2f: add a point off the "
        "circle |Gamma_s| = %.2f",
        circle.radius, circle.radius);
    return;
  }
  d.kind = PatternKind::general_circle;
  d.message = format(
      "all points lie on one circle of the reflection plane (centre %.2f at "
      "%.1f deg, radius %.2f): add a point off that circle",
      std::abs(circle.centre), angle_degrees(circle.centre), circle.radius);
}

void add_warnings(const NoiseParameters& device, PatternDiagnosis& d) {
  const Uncertainties& u = d.predicted;
  if (!u.ok) return;
  const std::string cause =
      d.span < kClusteredSpan
          ? format("; the points span too little of the chart (%.2f across)", d.span)
          : std::string();
  const double rn = rn_ohm_from_normalised(device.rn);
  const double rn_relative = u.declared.rn_ohm / rn;
  if (!(rn_relative <= kRnWarnRelative)) {
    d.warnings.push_back({PatternWarningKind::rn_uncertainty,
                          format("the predicted uncertainty of Rn is %.0f %% of Rn (above %.0f %%)",
                                 100.0 * rn_relative, 100.0 * kRnWarnRelative) +
                              cause});
  }
  if (!(u.declared.gamma_opt_mag <= kGoptMagWarn)) {
    d.warnings.push_back({PatternWarningKind::gamma_opt_mag_uncertainty,
                          format("the predicted uncertainty of |Gopt| is %.3f (above %.2f)",
                                 u.declared.gamma_opt_mag, kGoptMagWarn) +
                              cause});
  }
}

}  // namespace

PatternDiagnosis diagnose_pattern(std::span<const SourcePoint> points) {
  PatternDiagnosis d;
  const int m = static_cast<int>(points.size());
  if (m < kUnknowns) {
    d.kind = PatternKind::too_few_points;
    d.condition = std::numeric_limits<double>::infinity();
    d.message =
        format("%.0f points cannot determine the four noise parameters: at least 4 are needed", m);
    return d;
  }
  std::vector<CDouble> gamma_values(static_cast<std::size_t>(m));
  CDouble* gamma = gamma_values.data();
  for (int i = 0; i < m; ++i) gamma[i] = source_gamma(points.data()[i]);
  // The span, the condition and the curves, each on its own, side by side.
  Line line;
  Circle circle;
  const std::function<void()> parts[] = {[&] { d.span = std::sqrt(span_squared(gamma_values)); },
                                         [&] { d.condition = linear_condition(points); },
                                         [&] {
                                           line = best_line(gamma, m);
                                           circle = best_circle(gamma, m);
                                         }};
  if (m > static_cast<int>(kPointsPerBlock)) {
    run_side_by_side(parts);
  } else {
    for (const std::function<void()>& part : parts) part();
  }
  const bool singular = !(d.condition < kSingularCondition);
  if (line.distance <= kOnCurveTolerance || (singular && line.distance <= circle.distance)) {
    name_line(line, gamma, m, d);
  } else if (circle.distance <= kOnCurveTolerance || singular) {
    name_circle(circle, d);
  } else {
    d.curve_distance = std::fmin(line.distance, circle.distance);
  }
  return d;
}

double pattern_span(std::span<const SourcePoint> points) {
  std::vector<CDouble> gamma(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) gamma[i] = source_gamma(points[i]);
  return std::sqrt(span_squared(gamma));
}

PatternDiagnosis diagnose_pattern(std::span<const SourcePoint> points,
                                  const NoiseParameters& device,
                                  const MeasurementUncertainty& sigma) {
  return diagnose_pattern(diagnose_pattern(points), points, device, sigma);
}

PatternDiagnosis diagnose_pattern(const PatternDiagnosis& geometry,
                                  std::span<const SourcePoint> points,
                                  const NoiseParameters& device,
                                  const MeasurementUncertainty& sigma,
                                  const Uncertainties* at_device) {
  PatternDiagnosis d = geometry;
  if (!d.determines_parameters()) return d;
  const int m = static_cast<int>(points.size());
  std::vector<SourcePoint> expected_values(points.size());
  SourcePoint* expected = expected_values.data();
  for (int i = 0; i < m; ++i) {
    expected[i] = points.data()[i];
    expected[i].nf_db = model_noise_figure_db(device, expected[i].g, expected[i].b);
  }
  d.has_prediction = true;
  d.predicted = at_device != nullptr ? with_measured_values(*at_device, expected_values, device)
                                     : propagate_uncertainty(expected_values, device, sigma);
  add_warnings(device, d);
  return d;
}

}  // namespace nf::report
