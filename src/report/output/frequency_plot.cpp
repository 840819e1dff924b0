// The noise parameters of a sweep against frequency.
#include "report/output/frequency_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/vocabulary/frequency.h"

namespace nf::report {
namespace {

// Draws a sweep as one SVG page of pixel coordinates, with y growing downwards.
// render_frequency_plot first separates and sorts the points and settles the frequency unit and
// range that the four panels share. It then passes one Drawing through the title, legend, panels
// and note, which append to the same body, so later elements are painted over earlier ones. Text
// drawn through Drawing also leaves its box in the label list returned beside the SVG. In a panel
// the ends of the axes are the rounded ones from nice_ticks, not the limits of the data.
constexpr double kWidth = 960.0;
constexpr double kHeight = 720.0;
// These sizes are used to measure text, while the drawn size comes from the style sheet in
// svg_document. The two must change together, or the margins and label boxes no longer match the
// page.
constexpr double kTitleFont = 15.0;
constexpr double kPanelTitleFont = 13.0;
constexpr double kTickFont = 11.0;
constexpr double kLegendFont = 12.0;
constexpr double kPanelsTop = 72.0;
// The 34 pixels below the panels hold the note, whose baseline is 12 above the page's edge.
constexpr double kPanelsBottom = kHeight - 34.0;
constexpr double kTickLength = 5.0;

// The pointers to members let one drawing routine serve all four quantities.
struct Panel {
  const char* title;
  double SweepPlotPoint::*value;
  double SweepPlotPoint::*uncertainty;
};

// The order sets the place on the page, row by row, and draw_panels treats index 3 as the angle,
// so moving an entry means changing that test too.
constexpr Panel kPanels[4] = {
    {"NFmin (dB)", &SweepPlotPoint::nfmin_db, &SweepPlotPoint::u_nfmin_db},
    {"Rn (ohm)", &SweepPlotPoint::rn_ohm, &SweepPlotPoint::u_rn_ohm},
    {"|Gopt|", &SweepPlotPoint::gamma_opt_mag, &SweepPlotPoint::u_gamma_opt_mag},
    {"angle of Gopt (degrees)", &SweepPlotPoint::gamma_opt_ang_deg,
     &SweepPlotPoint::u_gamma_opt_ang_deg},
};

// One drawn value of a panel.
struct Sample {
  double freq = 0.0;  // in the axis unit
  double value = 0.0;
  double u = 0.0;  // 0: no error bar
  bool off_trend = false;
};

class Drawing {
 public:
  std::string body;
  std::vector<PlacedLabel> labels;

  // The font argument sizes the recorded box and does not reach the SVG element, so it has to
  // agree with the size that the css class sets.
  void text(double x, double y, const std::string& content, double font, const char* css,
            Anchor anchor) {
    body += svg_text_element(x, y, content, css, anchor);
    labels.push_back(PlacedLabel{content, text_box(x, y, content, font, anchor)});
  }
  void line(double x1, double y1, double x2, double y2, const char* css) {
    body += "  <line class=\"" + std::string(css) + "\" x1=\"" + svg_number(x1) + "\" y1=\"" +
            svg_number(y1) + "\" x2=\"" + svg_number(x2) + "\" y2=\"" + svg_number(y2) + "\"/>\n";
  }
  void circle(double x, double y, double r, const char* css) {
    body += "  <circle class=\"" + std::string(css) + "\" cx=\"" + svg_number(x) + "\" cy=\"" +
            svg_number(y) + "\" r=\"" + svg_number(r) + "\"/>\n";
  }
};

// The angles in frequency order, each moved by whole turns to lie within
// 180 degrees of the one before, so that a path through -180/180 stays
// joined.
void unwrap(std::vector<Sample>& samples) {
  // Each angle is compared with the one before after that one was moved, so a shift carries on:
  // 170, -175, -170 become 170, 185, 190. The values must be finite, since taking 360 from
  // infinity would never end the loop; draw_panels has filtered them.
  for (std::size_t i = 1; i < samples.size(); ++i) {
    while (samples[i].value - samples[i - 1].value > 180.0) samples[i].value -= 360.0;
    while (samples[i].value - samples[i - 1].value < -180.0) samples[i].value += 360.0;
  }
}

// Maps lo to from and hi to to, linearly. from may be the larger, which turns the axis round: 15
// on an axis of 10 to 20, drawn from 300 to 100, falls at 200. lo and hi must differ.
double axis_map(double v, double lo, double hi, double from, double to) {
  return from + (v - lo) / (hi - lo) * (to - from);
}

// The tick labels of an axis, as boxes: the frequency axis (labels centred
// under their ticks) or a value axis (right-aligned beside them).
std::vector<Box> x_tick_boxes(const Ticks& t, double left, double right, double baseline) {
  std::vector<Box> boxes;
  for (int i = 0; i < t.count; ++i) {
    const double x = axis_map(t.first + i * t.step, t.first, t.last, left, right);
    boxes.push_back(text_box(x, baseline, tick_label(t, i), kTickFont, Anchor::middle));
  }
  return boxes;
}

bool any_two_overlap(const std::vector<Box>& boxes, double gap) {
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      // Widening one box of the pair is enough to demand the gap between both. With a gap of 8,
      // labels 5 pixels apart in a row count as overlapping.
      Box wider = boxes[i];
      wider.left -= gap;
      wider.right += gap;
      wider.top -= gap / 2.0;
      wider.bottom += gap / 2.0;
      if (boxes_overlap(wider, boxes[j])) return true;
    }
  }
  return false;
}

// The value range of a panel's samples with their error bars.
void value_range(const std::vector<Sample>& samples, double& lo, double& hi) {
  // The inverted start lets the first sample set both ends. With no samples lo stays above hi, and
  // the range 0 to 1 still gives the empty panel its axes.
  lo = INFINITY;
  hi = -INFINITY;
  for (const Sample& s : samples) {
    lo = std::min(lo, s.value - s.u);
    hi = std::max(hi, s.value + s.u);
  }
  if (!(lo <= hi)) {  // nothing to draw
    lo = 0.0;
    hi = 1.0;
  }
}

// The steps depend on each other: the value ticks fix the label width, that fixes the left edge,
// and the width left over decides how many frequency ticks fit. The samples are taken by value
// because unwrapping changes them.
void draw_panel(Drawing& d, const Panel& panel, std::vector<Sample> samples, bool is_angle,
                double outer_left, double outer_top, double outer_right, double outer_bottom,
                double f_lo, double f_hi, const std::string& x_label, int index) {
  // This must come before the value range is taken, so the angle axis can run past 180 degrees
  // rather than break the trace.
  if (is_angle) unwrap(samples);
  double lo = 0.0;
  double hi = 0.0;
  value_range(samples, lo, hi);
  const double plot_top = outer_top + 30.0;
  // The 44 pixels below the plot hold the tick labels, with their baseline 20 down, and the axis
  // label at 37.
  const double plot_bottom = outer_bottom - 44.0;
  // At most one value tick per 22 pixels.
  const int max_ticks = std::max(2, static_cast<int>((plot_bottom - plot_top) / 22.0) + 1);
  // A panel 307 pixels high leaves 233 for the plot, which would allow 11 ticks, so here the cap
  // of 8 decides.
  const Ticks y = nice_ticks(lo, hi, std::min(max_ticks, 8));
  double label_width = 0.0;
  for (int i = 0; i < y.count; ++i) {
    label_width = std::max(label_width, text_width(tick_label(y, i), kTickFont));
  }
  // The labels end 8 pixels left of the plot, so the widest still keeps 7 from the panel's outer
  // edge. The minimum of 34 applies to short labels.
  const double plot_left = outer_left + std::max(34.0, label_width + kTickLength + 10.0);
  const double plot_right = outer_right - 22.0;
  // Frequency ticks: as many as fit under the panel without two labels
  // meeting.
  Ticks x_ticks = nice_ticks(f_lo, f_hi, 2);
  // Tries from 9 ticks down to 3 and takes the first set whose labels keep 8 pixels apart; if none
  // does, the set for 2 stands. The labels share a baseline, so any height serves for the test.
  for (int n = 9; n > 2; --n) {
    const Ticks t = nice_ticks(f_lo, f_hi, n);
    if (!any_two_overlap(x_tick_boxes(t, plot_left, plot_right, 0.0), 8.0)) {
      x_ticks = t;
      break;
    }
  }

  const auto px = [&](double f) {
    return axis_map(f, x_ticks.first, x_ticks.last, plot_left, plot_right);
  };
  // The bottom edge comes first, so larger values lie higher on the page.
  const auto py = [&](double v) { return axis_map(v, y.first, y.last, plot_bottom, plot_top); };

  d.text(plot_left, outer_top + 17.0, panel.title, kPanelTitleFont, "paneltitle", Anchor::start);
  d.body += "  <rect class=\"frame\" x=\"" + svg_number(plot_left) + "\" y=\"" +
            svg_number(plot_top) + "\" width=\"" + svg_number(plot_right - plot_left) +
            "\" height=\"" + svg_number(plot_bottom - plot_top) + "\"/>\n";
  for (int i = 0; i < y.count; ++i) {
    const double v = py(y.first + i * y.step);
    // The first and last ticks lie on the frame, so no grid line is drawn there.
    if (i > 0 && i + 1 < y.count) d.line(plot_left, v, plot_right, v, "grid");
    d.line(plot_left - kTickLength, v, plot_left, v, "tick");
    d.text(plot_left - kTickLength - 3.0, v + 4.0, tick_label(y, i), kTickFont, "ticklabel",
           Anchor::end);
  }
  for (int i = 0; i < x_ticks.count; ++i) {
    const double u = px(x_ticks.first + i * x_ticks.step);
    if (i > 0 && i + 1 < x_ticks.count) d.line(u, plot_top, u, plot_bottom, "grid");
    d.line(u, plot_bottom, u, plot_bottom + kTickLength, "tick");
    d.text(u, plot_bottom + 20.0, tick_label(x_ticks, i), kTickFont, "ticklabel", Anchor::middle);
  }
  d.text((plot_left + plot_right) / 2.0, plot_bottom + 37.0, x_label, kTickFont, "axislabel",
         Anchor::middle);

  // An id must be unique within an SVG document, hence the panel's index in it. The clip area
  // reaches 8 pixels beyond the frame so that a dot of radius 3.5 centred on the edge stays whole.
  const std::string clip = "panel" + std::to_string(index);
  d.body += "  <clipPath id=\"" + clip + "\"><rect x=\"" + svg_number(plot_left - 8.0) + "\" y=\"" +
            svg_number(plot_top - 8.0) + "\" width=\"" + svg_number(plot_right - plot_left + 16.0) +
            "\" height=\"" + svg_number(plot_bottom - plot_top + 16.0) + "\"/></clipPath>\n";
  d.body += "  <g clip-path=\"url(#" + clip + ")\">\n";
  if (samples.size() > 1) {
    d.body += "  <polyline class=\"trace\" points=\"";
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (i > 0) d.body += ' ';
      d.body += svg_number(px(samples[i].freq));
      d.body += ',';
      d.body += svg_number(py(samples[i].value));
    }
    d.body += "\"/>\n";
  }
  for (const Sample& s : samples) {
    const double x = px(s.freq);
    // The bar spans one uncertainty to either side, with caps 6 pixels wide. It is drawn before
    // the dot, which therefore stays visible on top.
    if (s.u > 0.0) {
      d.line(x, py(s.value - s.u), x, py(s.value + s.u), "errorbar");
      d.line(x - 3.0, py(s.value - s.u), x + 3.0, py(s.value - s.u), "errorbar");
      d.line(x - 3.0, py(s.value + s.u), x + 3.0, py(s.value + s.u), "errorbar");
    }
    d.circle(x, py(s.value), 3.5, "point");
    if (s.off_trend) d.circle(x, py(s.value), 8.0, "offtrend");
  }
  d.body += "  </g>\n";
}

}  // namespace

Ticks nice_ticks(double lo, double hi, int max_ticks) {
  max_ticks = std::max(max_ticks, 2);
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0.0;
    hi = 1.0;
  }
  if (lo > hi) std::swap(lo, hi);
  // A range this narrow against its values counts as zero width: 20 to 20 becomes 19 to 21, and 0
  // to 0 becomes -0.01 to 0.01.
  if (hi - lo <= 1e-12 * std::max(std::fabs(lo), std::fabs(hi))) {
    const double widen = std::max(0.05 * std::fabs(lo), 0.01);
    lo -= widen;
    hi += widen;
  }
  Ticks t;
  // raw is the step at which max_ticks ticks would just span the range. The search starts at least
  // a decade below it and goes upwards, so the first step that fits is the smallest.
  const double raw = (hi - lo) / (max_ticks - 1);
  int power = static_cast<int>(std::floor(std::log10(raw))) - 1;
  for (;; ++power) {
    for (const int mantissa : {1, 2, 5}) {
      const double step = mantissa * std::pow(10.0, power);
      // The small allowance stops rounding from adding a step at an end that is already a
      // multiple: 0.3 / 0.1 comes out just under 3 and would be floored to 2.
      const double first = std::floor(lo / step + 1e-9);
      const double last = std::ceil(hi / step - 1e-9);
      const int count = static_cast<int>(last - first) + 1;
      // For 1.2 to 8.7 with at most 8 ticks, step 1 needs 9 (1 to 9), so step 2 is taken with 6
      // ticks from 0 to 10.
      if (count <= max_ticks) {
        t.step = step;
        t.first = first * step;
        t.last = last * step;
        t.count = count;
        // The mantissa is a single digit, so the power alone gives the decimals: a step of 0.05 is
        // 5 times 10 to the -2 and needs two.
        t.decimals = std::max(0, -power);
        return t;
      }
    }
  }
}

std::string tick_label(const Ticks& ticks, int i) {
  double v = ticks.first + i * ticks.step;
  // Rounding can leave a tiny remainder where a tick should be zero, as with -0.3 + 3 * 0.1. The
  // limit is relative to the step so that it also suits very small steps.
  if (std::fabs(v) < ticks.step * 1e-6) v = 0.0;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", ticks.decimals, v);
  std::string out = text;
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

namespace {

// The points a plot shows (fitted, at a finite frequency) and the failed
// frequencies, each in frequency order.
struct PlottedPoints {
  std::vector<SweepPlotPoint> shown;
  std::vector<double> failed;
  bool any_uncertainty = false;
  bool any_off = false;
};

// Failed points are set aside first, so they touch neither the curves nor the two flags, from
// which the legend takes its optional entries.
PlottedPoints plotted_points(const FrequencyPlotInput& input) {
  PlottedPoints out;
  for (const SweepPlotPoint& p : input.points) {
    if (p.failed) {
      out.failed.push_back(p.freq_hz);
      continue;
    }
    if (!std::isfinite(p.freq_hz)) continue;
    out.shown.push_back(p);
    out.any_uncertainty = out.any_uncertainty || p.has_uncertainty;
    out.any_off = out.any_off || p.off_trend;
  }
  // unwrap compares neighbours and the trace joins them in sequence, so both depend on this order.
  std::sort(out.shown.begin(), out.shown.end(),
            [](const SweepPlotPoint& a, const SweepPlotPoint& b) { return a.freq_hz < b.freq_hz; });
  std::sort(out.failed.begin(), out.failed.end());
  return out;
}

// The frequency axis: its unit (of the largest frequency, failed ones
// included) and the range of the shown points in hertz.
struct FrequencyAxis {
  FrequencyUnit unit = FrequencyUnit::hz;
  double per = 1.0;  // hertz per unit
  double lo = 0.0;
  double hi = 0.0;
};

FrequencyAxis frequency_axis(const PlottedPoints& points) {
  double f_max = 0.0;
  double f_lo = INFINITY;
  double f_hi = -INFINITY;
  for (const SweepPlotPoint& p : points.shown) {
    f_lo = std::min(f_lo, p.freq_hz);
    f_hi = std::max(f_hi, p.freq_hz);
  }
  for (const double f : points.failed) f_max = std::max(f_max, std::fabs(f));
  // With no shown points the infinite start values carry into f_max; the unit is then the one for
  // 1e9 Hz and the range runs from 1 to 2 of it.
  f_max = std::max(f_max, std::max(std::fabs(f_lo), std::fabs(f_hi)));
  const FrequencyUnit unit = display_unit(std::isfinite(f_max) && f_max > 0.0 ? f_max : 1e9);
  const double per = hz_per_unit(unit);
  if (!(f_lo <= f_hi)) {
    f_lo = per;
    f_hi = 2.0 * per;
  }
  return FrequencyAxis{unit, per, f_lo, f_hi};
}

// The title: the file (shortened when long) and the sweep's frequency
// range, the failed frequencies included.
std::string plot_title(const FrequencyPlotInput& input) {
  double range_lo = INFINITY;
  double range_hi = -INFINITY;
  for (const SweepPlotPoint& p : input.points) {
    if (!std::isfinite(p.freq_hz)) continue;
    range_lo = std::min(range_lo, p.freq_hz);
    range_hi = std::max(range_hi, p.freq_hz);
  }
  std::string range;
  if (range_lo <= range_hi) {
    range = ", " + format_frequency(range_lo);
    if (range_hi > range_lo) range += " to " + format_frequency(range_hi);
  }
  const std::string title_head = "Noise parameters against frequency: ";
  // The file name gets the width left after the heading, the range and a margin of 20 pixels on
  // each side, so it alone is shortened.
  return title_head +
         text_fitting(
             input.file_shown, kTitleFont,
             kWidth - 40.0 - text_width(title_head, kTitleFont) - text_width(range, kTitleFont)) +
         range;
}

// The legend, one row under the title.
void draw_legend(Drawing& d, bool any_uncertainty, bool any_off) {
  // lx is where the next entry begins. It moves on only past entries that are drawn, so a missing
  // one leaves no hole. The symbols use the panels' css classes and so look the same.
  double lx = 20.0;
  const double ly = 54.0;
  d.line(lx, ly - 4.0, lx + 22.0, ly - 4.0, "trace");
  d.circle(lx + 11.0, ly - 4.0, 3.5, "point");
  d.text(lx + 30.0, ly, "fitted value", kLegendFont, "legend", Anchor::start);
  lx += 30.0 + text_width("fitted value", kLegendFont) + 24.0;
  if (any_uncertainty) {
    d.line(lx + 11.0, ly - 11.0, lx + 11.0, ly + 3.0, "errorbar");
    d.line(lx + 8.0, ly - 11.0, lx + 14.0, ly - 11.0, "errorbar");
    d.line(lx + 8.0, ly + 3.0, lx + 14.0, ly + 3.0, "errorbar");
    d.text(lx + 30.0, ly, "one standard uncertainty", kLegendFont, "legend", Anchor::start);
    lx += 30.0 + text_width("one standard uncertainty", kLegendFont) + 24.0;
  }
  if (any_off) {
    d.circle(lx + 11.0, ly - 4.0, 3.5, "point");
    d.circle(lx + 11.0, ly - 4.0, 8.0, "offtrend");
    d.text(lx + 30.0, ly, "off the trend", kLegendFont, "legend", Anchor::start);
  }
}

// The four panels, two by two, each of the shown points' finite values.
void draw_panels(Drawing& d, const std::vector<SweepPlotPoint>& shown, const FrequencyAxis& axis) {
  const std::string x_label = std::string("frequency (") + unit_name(axis.unit) + ")";
  const double panel_height = (kPanelsBottom - kPanelsTop) / 2.0;
  for (int k = 0; k < 4; ++k) {
    const Panel& panel = kPanels[k];
    std::vector<Sample> samples;
    for (const SweepPlotPoint& p : shown) {
      const double value = p.*panel.value;
      // A value that is not finite is missing from its own panel only; the point's other values
      // are still drawn.
      if (!std::isfinite(value)) continue;
      const double u = p.has_uncertainty ? p.*panel.uncertainty : 0.0;
      // An uncertainty that is not finite or not positive becomes 0, which keeps the point and
      // omits its bar.
      samples.push_back(
          Sample{p.freq_hz / axis.per, value, std::isfinite(u) && u > 0.0 ? u : 0.0, p.off_trend});
    }
    // The left column spans 10 to 470 and the right one 490 to 950; the rows start at 72 and 379.
    const double left = (k % 2) * kWidth / 2.0 + 10.0;
    const double top = kPanelsTop + (k / 2) * panel_height;
    draw_panel(d, panel, samples, k == 3, left, top, left + kWidth / 2.0 - 20.0, top + panel_height,
               axis.lo / axis.per, axis.hi / axis.per, x_label, k);
  }
}

// The note at the foot: nothing fitted, or the frequencies whose fit failed.
void draw_note(Drawing& d, const PlottedPoints& points) {
  // No note is needed when something is shown and nothing failed. When nothing is shown and some
  // fits failed, the two messages are joined by a semicolon.
  if (points.failed.empty() && !points.shown.empty()) return;
  std::string note;
  if (points.shown.empty()) note = "no frequency was fitted";
  if (!points.failed.empty()) {
    // The std::string is needed because two character pointers cannot be added.
    note += (note.empty() ? "" : "; ") + std::string("not shown, the fit failed: ");
    for (std::size_t i = 0; i < points.failed.size(); ++i) {
      note += (i == 0 ? "" : ", ") + format_frequency(points.failed[i]);
    }
  }
  d.text(20.0, kHeight - 12.0, text_fitting(note, kLegendFont, kWidth - 40.0), kLegendFont, "note",
         Anchor::start);
}

// The SVG document around the drawing's body.
std::string svg_document(const std::string& title, const std::string& body) {
  // The title arrives as plain text and is escaped here, whereas the body is inserted as it stands
  // and must already be valid SVG.
  const std::string w = svg_number(kWidth);
  const std::string h = svg_number(kHeight);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(int(kWidth)) +
         "\" height=\"" + std::to_string(int(kHeight)) + "\" viewBox=\"0 0 " + w + " " + h +
         "\">\n";
  svg += "  <title>" + xml_text(title) + "</title>\n";
  svg +=
      "  <style>\n"
      "    .frame { fill: #fbfcfe; stroke: #303840; stroke-width: 1; }\n"
      "    .grid { stroke: #dde3ea; stroke-width: 1; }\n"
      "    .tick { stroke: #303840; stroke-width: 1; }\n"
      "    .ticklabel { font: 11px sans-serif; fill: #405060; }\n"
      "    .axislabel { font: 11px sans-serif; fill: #202830; }\n"
      "    .paneltitle { font: bold 13px sans-serif; fill: #202830; }\n"
      "    .title { font: bold 15px sans-serif; fill: #202830; }\n"
      "    .legend { font: 12px sans-serif; fill: #202830; }\n"
      "    .note { font: 12px sans-serif; fill: #803020; }\n"
      "    .trace { fill: none; stroke: #1f5fbf; stroke-width: 1.5; }\n"
      "    .point { fill: #1f5fbf; stroke: #ffffff; stroke-width: 1; }\n"
      "    .errorbar { stroke: #5f7f9f; stroke-width: 1.2; }\n"
      "    .offtrend { fill: none; stroke: #c0201f; stroke-width: 2; }\n"
      "  </style>\n";
  // SVG paints in document order, so the white background has to come before the body.
  svg += "  <rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  svg += body;
  svg += "</svg>\n";
  return svg;
}

}  // namespace

FrequencyPlot render_frequency_plot(const FrequencyPlotInput& input) {
  const PlottedPoints points = plotted_points(input);
  const FrequencyAxis axis = frequency_axis(points);
  Drawing d;
  // The same string is drawn as the heading and written as the document's title element.
  const std::string title = plot_title(input);
  d.text(20.0, 28.0, title, kTitleFont, "title", Anchor::start);
  draw_legend(d, points.any_uncertainty, points.any_off);
  draw_panels(d, points.shown, axis);
  draw_note(d, points);

  FrequencyPlot plot;
  plot.width = kWidth;
  plot.height = kHeight;
  plot.svg = svg_document(title, d.body);
  plot.labels = std::move(d.labels);
  return plot;
}

}  // namespace nf::report
