// Gopt of a sweep on the Smith chart.
#include "report/output/smith_trace.h"

#include <algorithm>
#include <cmath>

#include "report/vocabulary/frequency.h"

namespace nf::report {
namespace {

constexpr double kDotRadius = 3.0;

bool inside(const Box& box, const SmithGeometry& g) {
  return box.left >= 2.0 && box.top >= 2.0 && box.right <= g.width - 2.0 &&
         box.bottom <= g.height - 2.0;
}

// The points of finite frequency and Gopt, in frequency order.
std::vector<SmithTracePoint> finite_in_frequency_order(const std::vector<SmithTracePoint>& points) {
  std::vector<SmithTracePoint> sorted;
  for (const SmithTracePoint& p : points) {
    if (std::isfinite(p.freq_hz) && std::isfinite(p.gamma_opt_re) &&
        std::isfinite(p.gamma_opt_im)) {
      sorted.push_back(p);
    }
  }
  std::sort(sorted.begin(), sorted.end(), [](const SmithTracePoint& a, const SmithTracePoint& b) {
    return a.freq_hz < b.freq_hz;
  });
  return sorted;
}

// The path through the points and their dots (the ends larger); each dot's
// box joins taken.
void draw_path(const std::vector<double>& xs, const std::vector<double>& ys, std::string& svg,
               std::vector<Box>& taken) {
  const std::size_t n = xs.size();
  if (n > 1) {
    svg +=
        "    <polyline fill=\"none\" stroke=\"#c0201f\" stroke-width=\"1.6\" "
        "stroke-linejoin=\"round\" points=\"";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) svg += ' ';
      svg += svg_number(xs[i]);
      svg += ',';
      svg += svg_number(ys[i]);
    }
    svg += "\"/>\n";
  }
  for (std::size_t i = 0; i < n; ++i) {
    svg += "    <circle fill=\"#c0201f\" stroke=\"#ffffff\" stroke-width=\"0.8\" cx=\"" +
           svg_number(xs[i]) + "\" cy=\"" + svg_number(ys[i]) + "\" r=\"" +
           svg_number(i == 0 || i + 1 == n ? kDotRadius + 1.0 : kDotRadius) + "\"/>\n";
    const double r = kDotRadius + 1.5;
    taken.push_back(Box{xs[i] - r, ys[i] - r, xs[i] + r, ys[i] + r});
  }
}

// The labelled points: both ends first (they matter most), then the ones
// between, evenly spread.
std::vector<std::size_t> labelled_points(std::size_t n, int between) {
  std::vector<std::size_t> wanted;
  if (n > 0) wanted.push_back(0);
  if (n > 1) wanted.push_back(n - 1);
  const int inner = std::max(0, std::min(between, static_cast<int>(n) - 2));
  for (int k = 1; k <= inner; ++k) {
    const std::size_t i = static_cast<std::size_t>(
        std::lround(static_cast<double>(k) * static_cast<double>(n - 1) / (inner + 1)));
    if (std::find(wanted.begin(), wanted.end(), i) == wanted.end()) wanted.push_back(i);
  }
  return wanted;
}

// Candidate places around a point: eight directions, growing distances,
// the directions away from the trace first (along the normal of the path
// at the point that points away from the middle of the trace), so that a
// label stands beside its own point and not beside its neighbours.
constexpr double kDirections[8][2] = {{1, -1}, {1, 1},  {-1, -1}, {-1, 1},
                                      {1, 0},  {-1, 0}, {0, -1},  {0, 1}};

// The eight directions, those most away from the trace at point i first.
void directions_away(const std::vector<double>& xs, const std::vector<double>& ys, std::size_t i,
                     double mid_x, double mid_y, int (&order)[8]) {
  const std::size_t n = xs.size();
  const std::size_t before = i > 0 ? i - 1 : i;
  const std::size_t after = i + 1 < n ? i + 1 : i;
  double nx = -(ys[after] - ys[before]);
  double ny = xs[after] - xs[before];
  if (nx * (xs[i] - mid_x) + ny * (ys[i] - mid_y) < 0.0) {
    nx = -nx;
    ny = -ny;
  }
  if (nx == 0.0 && ny == 0.0) {  // one point, or all on one spot
    nx = 1.0;
    ny = -1.0;
  }
  for (int d = 0; d < 8; ++d) order[d] = d;
  std::stable_sort(order, order + 8, [&](int a, int b) {
    const double da = (kDirections[a][0] * nx + kDirections[a][1] * ny) /
                      std::hypot(kDirections[a][0], kDirections[a][1]);
    const double db = (kDirections[b][0] * nx + kDirections[b][1] * ny) /
                      std::hypot(kDirections[b][0], kDirections[b][1]);
    return da > db;
  });
}

// The frequency label of point (x, y) at the first free place of the
// directions in order, nearest distances first, with a leader when far;
// false when no place is free.
bool place_label(double x, double y, const std::string& text, const int (&order)[8],
                 const SmithGeometry& geometry, int index, std::vector<Box>& taken,
                 SmithTrace& trace) {
  const double width = text_width(text, kTraceLabelFont);
  for (const double distance : {7.0, 12.0, 20.0, 32.0, 48.0}) {
    for (const int d : order) {
      const double* dir = kDirections[d];
      // The box's nearest corner or edge at the given distance from the point.
      double left = x + dir[0] * distance;
      if (dir[0] < 0) left -= width;
      if (dir[0] == 0) left -= width / 2.0;
      double baseline = y + dir[1] * distance;
      if (dir[1] > 0) baseline += 0.95 * kTraceLabelFont;
      if (dir[1] == 0) baseline += 0.35 * kTraceLabelFont;
      if (dir[1] < 0) baseline -= 0.25 * kTraceLabelFont;
      const Box box = text_box(left, baseline, text, kTraceLabelFont, Anchor::start);
      if (!inside(box, geometry) || overlaps_any(box, taken)) continue;
      taken.push_back(box);
      trace.labels.push_back(PlacedLabel{text, box});
      trace.labelled.push_back(index);
      if (distance > 12.0) {  // a leader from the point to the label
        const double lx = std::clamp(x, box.left, box.right);
        const double ly = std::clamp(y, box.top, box.bottom);
        trace.svg += "    <line stroke=\"#8f1010\" stroke-width=\"0.7\" x1=\"" + svg_number(x) +
                     "\" y1=\"" + svg_number(y) + "\" x2=\"" + svg_number(lx) + "\" y2=\"" +
                     svg_number(ly) + "\"/>\n";
      }
      trace.svg += "    <text x=\"" + svg_number(left) + "\" y=\"" + svg_number(baseline) +
                   "\" font-family=\"sans-serif\" font-size=\"" + svg_number(kTraceLabelFont) +
                   "\" fill=\"#8f1010\">" + xml_text(text) + "</text>\n";
      return true;
    }
  }
  return false;
}

}  // namespace

SmithTrace smith_trace(const std::vector<SmithTracePoint>& points, const SmithGeometry& geometry,
                       const std::vector<Box>& occupied, int between) {
  const std::vector<SmithTracePoint> sorted = finite_in_frequency_order(points);
  SmithTrace trace;
  const std::size_t n = sorted.size();
  std::vector<double> xs(n);
  std::vector<double> ys(n);
  for (std::size_t i = 0; i < n; ++i) {
    xs[i] = geometry.centre_x + geometry.radius * sorted[i].gamma_opt_re;
    ys[i] = geometry.centre_y - geometry.radius * sorted[i].gamma_opt_im;
  }
  trace.svg = "  <g class=\"gopt-trace\">\n";
  std::vector<Box> taken = occupied;
  draw_path(xs, ys, trace.svg, taken);

  double mid_x = 0.0;
  double mid_y = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mid_x += xs[i] / static_cast<double>(n);
    mid_y += ys[i] / static_cast<double>(n);
  }
  for (const std::size_t i : labelled_points(n, between)) {
    int order[8];
    directions_away(xs, ys, i, mid_x, mid_y, order);
    if (!place_label(xs[i], ys[i], format_frequency(sorted[i].freq_hz), order, geometry,
                     static_cast<int>(i), taken, trace)) {
      ++trace.unplaced;
    }
  }
  trace.svg += "  </g>\n";
  return trace;
}

}  // namespace nf::report
