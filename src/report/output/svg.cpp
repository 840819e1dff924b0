// The Smith chart: the unit circle of the reflection-coefficient plane with
// circles of constant resistance and arcs of constant reactance, the
// measurement points labelled with their noise figures, GAopt, every
// requested constant-noise circle with its noise figure, the --nf points and
// a legend; a sweep's chart draws Gopt across frequency (smith_trace) and the
// measurements, circles and --nf points of one frequency (--at). Every label
// is placed where it covers no other label and no grid label.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/output/render.h"
#include "report/output/smith_trace.h"
#include "report/output/svg_text.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

constexpr int kSize = 640;
constexpr double kCentre = 320.0;
constexpr double kRadius = 270.0;
constexpr double kGridValues[] = {0.2, 0.5, 1.0, 2.0, 5.0};
constexpr double kGridFont = 10.0;
constexpr double kLabelFont = 11.0;
constexpr double kOptimumFont = 12.0;
constexpr double kTitleFont = 13.0;

std::string f(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

double x_of(double re) {
  return kCentre + kRadius * re;
}
double y_of(double im) {
  return kCentre - kRadius * im;
}

// A label of the chart: the value with the given decimals (and its leading
// zero, unlike the dialogue's F fields).
std::string label(Real value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, to_double(value));
  return text;
}

// The chart being drawn and the room its labels take.
struct Chart {
  std::string svg;
  std::vector<Box> taken;

  void text(double x, double y, const std::string& text, const char* css, double font) {
    svg += "  " + svg_text_element(x, y, text, css, Anchor::start) + "\n";
    taken.push_back(text_box(x, y, text, font, Anchor::start));
  }

  // A label near (x, y): the first of a ring of places around the point
  // that covers nothing placed before and stays in the drawing; the first
  // place when every one is taken.
  void label_near(double x, double y, double gap, const std::string& text, const char* css,
                  double font) {
    const double w = text_width(text, font);
    const double places[][2] = {
        {gap, -gap},        {gap, gap + font},        {-gap - w, -gap},   {-gap - w, gap + font},
        {-w / 2, -gap - 2}, {-w / 2, gap + font + 2}, {gap, font * 0.35}, {-gap - w, font * 0.35}};
    for (int ring = 1; ring <= 3; ++ring) {
      for (const auto& p : places) {
        const double tx = x + p[0] * ring;
        const double ty = y + p[1] * ring;
        const Box box = text_box(tx, ty, text, font, Anchor::start);
        if (box.left < 2 || box.top < 2 || box.right > kSize - 2 || box.bottom > kSize - 2) {
          continue;
        }
        if (overlaps_any(box, taken)) continue;
        this->text(tx, ty, text, css, font);
        return;
      }
    }
    this->text(x + places[0][0], y + places[0][1], text, css, font);
  }
};

void chart_open(Chart& chart, const std::string& title) {
  const std::string size = std::to_string(kSize);
  std::string& out = chart.svg;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
         "\" viewBox=\"0 0 " + size + " " + size + "\">\n";
  out += "  <title>" + xml_text(title) + "</title>\n";
  out +=
      "  <style>\n"
      "    .grid { fill: none; stroke: #b8c4d0; stroke-width: 1; }\n"
      "    .rim { fill: #fbfcfe; stroke: #303840; stroke-width: 2; }\n"
      "    .axis { stroke: #8090a0; stroke-width: 1; }\n"
      "    .gridlabel { font: 10px sans-serif; fill: #708090; }\n"
      "    .point { fill: #1f5fbf; stroke: #ffffff; stroke-width: 1; }\n"
      "    .pointlabel { font: 11px sans-serif; fill: #1f3f7f; }\n"
      "    .optimum { stroke: #c0201f; stroke-width: 2.5; }\n"
      "    .optimumlabel { font: bold 12px sans-serif; fill: #c0201f; }\n"
      "    .circle { fill: none; stroke: #1f8f3f; stroke-width: 1.5; stroke-dasharray: 6 3; }\n"
      "    .circlelabel { font: 11px sans-serif; fill: #1f6f2f; }\n"
      "    .prediction { fill: #ffffff; stroke: #8f3fbf; stroke-width: 2; }\n"
      "    .predictionlabel { font: 11px sans-serif; fill: #6f1f9f; }\n"
      "    .legend { font: 11px sans-serif; fill: #303840; }\n"
      "    .title { font: bold 13px sans-serif; fill: #202830; }\n"
      "  </style>\n";
  out += "  <rect width=\"" + size + "\" height=\"" + size + "\" fill=\"#ffffff\"/>\n";
  out += "  <defs><clipPath id=\"unit\"><circle cx=\"" + f(kCentre) + "\" cy=\"" + f(kCentre) +
         "\" r=\"" + f(kRadius) + "\"/></clipPath></defs>\n";
  out += "  <circle class=\"rim\" cx=\"" + f(kCentre) + "\" cy=\"" + f(kCentre) + "\" r=\"" +
         f(kRadius) + "\"/>\n";

  // Constant resistance: centre r/(1+r), radius 1/(1+r). Constant
  // reactance x: centre (1, 1/x), radius 1/|x|, inside the unit circle only.
  out += "  <g clip-path=\"url(#unit)\">\n";
  for (const double r : kGridValues) {
    out += "    <circle class=\"grid\" cx=\"" + f(x_of(r / (1.0 + r))) + "\" cy=\"" + f(kCentre) +
           "\" r=\"" + f(kRadius / (1.0 + r)) + "\"/>\n";
  }
  for (const double x : kGridValues) {
    for (const double sign : {1.0, -1.0}) {
      out += "    <circle class=\"grid\" cx=\"" + f(x_of(1.0)) + "\" cy=\"" + f(y_of(sign / x)) +
             "\" r=\"" + f(kRadius / x) + "\"/>\n";
    }
  }
  out += "    <line class=\"axis\" x1=\"" + f(x_of(-1.0)) + "\" y1=\"" + f(kCentre) + "\" x2=\"" +
         f(x_of(1.0)) + "\" y2=\"" + f(kCentre) + "\"/>\n";
  out += "  </g>\n";
  for (const double r : kGridValues) {
    chart.text(x_of((r - 1.0) / (r + 1.0)) + 2.0, kCentre - 3.0, shortest(r), "gridlabel",
               kGridFont);
  }
  for (const double x : kGridValues) {
    // The arc of reactance x meets the rim at ((x^2 - 1) + 2jx) / (x^2 + 1).
    const double re = (x * x - 1.0) / (x * x + 1.0);
    const double im = 2.0 * x / (x * x + 1.0);
    chart.text(x_of(re * 1.04) - 8.0, y_of(im * 1.04) + 4.0, std::string("j").append(shortest(x)),
               "gridlabel", kGridFont);
    chart.text(x_of(re * 1.04) - 8.0, y_of(-im * 1.04) + 8.0, std::string("-j").append(shortest(x)),
               "gridlabel", kGridFont);
  }
}

// The room the marks of one frequency's report take (measurement points,
// --nf points, GAopt), so that no label is placed on one of them.
void reserve_marks(Chart& chart, const MeasurementSet& set, const Report& report) {
  const auto mark = [&](double x, double y, double half) {
    chart.taken.push_back(Box{x - half, y - half, x + half, y + half});
  };
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    const Complex gs = report.rows[i].Gs;
    mark(x_of(to_double(gs.re)), y_of(to_double(gs.im)), 5.0);
  }
  for (const Prediction& p : report.predictions) {
    if (p.failed) continue;
    const double a = radians_from_degrees(to_double(p.ang));
    const double m = to_double(p.mag);
    mark(x_of(m * std::cos(a)), y_of(m * std::sin(a)), 5.0);
  }
  mark(x_of(to_double(report.GAopt.re)), y_of(to_double(report.GAopt.im)), 8.0);
}

// The circles, measurement points and --nf points of one frequency's report.
void draw_marks(Chart& chart, const MeasurementSet& set, const Report& report) {
  std::string& out = chart.svg;
  for (const CircleResult& c : report.circles) {
    if (c.below_minimum || c.failed) continue;
    const double cx = to_double(c.Gcir.re);
    const double cy = to_double(c.Gcir.im);
    const double radius = to_double(c.radius);
    out += "  <circle class=\"circle\" cx=\"" + f(x_of(cx)) + "\" cy=\"" + f(y_of(cy)) + "\" r=\"" +
           f(kRadius * radius) + "\"/>\n";
  }
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    const Complex gs = report.rows[i].Gs;
    out += "  <circle class=\"point\" cx=\"" + f(x_of(to_double(gs.re))) + "\" cy=\"" +
           f(y_of(to_double(gs.im))) + "\" r=\"4.5\"/>\n";
  }
  for (const Prediction& p : report.predictions) {
    if (p.failed) continue;
    const double a = radians_from_degrees(to_double(p.ang));
    const double m = to_double(p.mag);
    out += "  <rect class=\"prediction\" x=\"" + f(x_of(m * std::cos(a)) - 4) + "\" y=\"" +
           f(y_of(m * std::sin(a)) - 4) + "\" width=\"8\" height=\"8\"/>\n";
  }
}

// The noise figure of each circle, above it (reserve_marks first).
void label_circles(Chart& chart, const Report& report) {
  for (const CircleResult& c : report.circles) {
    if (c.below_minimum || c.failed) continue;
    const double cx = to_double(c.Gcir.re);
    const double cy = to_double(c.Gcir.im);
    chart.label_near(x_of(cx), y_of(cy + to_double(c.radius)), 4.0, label(c.NFcir, 2) + " dB",
                     "circlelabel", kLabelFont);
  }
}

// The noise figures of the measurement points and of the --nf points.
void label_points(Chart& chart, const MeasurementSet& set, const Report& report) {
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    const Complex gs = report.rows[i].Gs;
    chart.label_near(x_of(to_double(gs.re)), y_of(to_double(gs.im)), 7.0,
                     label(set.items[i].Nfdb, 2) + " dB", "pointlabel", kLabelFont);
  }
  for (const Prediction& p : report.predictions) {
    if (p.failed) continue;
    const double a = radians_from_degrees(to_double(p.ang));
    const double m = to_double(p.mag);
    chart.label_near(x_of(m * std::cos(a)), y_of(m * std::sin(a)), 7.0,
                     "Nf " + label(p.Nf, 2) + " dB", "predictionlabel", kLabelFont);
  }
}

void draw_optimum(Chart& chart, const Report& report, bool labelled) {
  const double ox = x_of(to_double(report.GAopt.re));
  const double oy = y_of(to_double(report.GAopt.im));
  chart.svg += "  <path class=\"optimum\" d=\"M " + f(ox - 7) + " " + f(oy - 7) + " L " +
               f(ox + 7) + " " + f(oy + 7) + " M " + f(ox - 7) + " " + f(oy + 7) + " L " +
               f(ox + 7) + " " + f(oy - 7) + "\"/>\n";
  if (labelled) {
    chart.label_near(ox, oy, 9.0, "GAopt, NFmin " + label(report.NFopt, 2) + " dB", "optimumlabel",
                     kOptimumFont);
  }
}

// The legend in the lower left corner: a symbol and a word for each kind of
// mark the chart shows.
void draw_legend(Chart& chart, bool points, bool trace, bool optimum, bool circles,
                 bool predictions) {
  struct Entry {
    bool shown;
    const char* symbol;
    const char* text;
  };
  const Entry entries[] = {
      {points, "<circle fill=\"#1f5fbf\" cx=\"0\" cy=\"-4\" r=\"4.5\"/>", "measured source points"},
      {trace,
       "<line stroke=\"#c0201f\" stroke-width=\"1.6\" x1=\"-7\" y1=\"-4\" x2=\"7\" y2=\"-4\"/>",
       "Gopt across frequency"},
      {optimum, "<path stroke=\"#c0201f\" stroke-width=\"2.5\" d=\"M -5 -9 L 5 1 M -5 1 L 5 -9\"/>",
       "GAopt"},
      {circles,
       "<line stroke=\"#1f8f3f\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\" x1=\"-8\" "
       "y1=\"-4\" x2=\"8\" y2=\"-4\"/>",
       "constant-noise circles"},
      {predictions,
       "<rect fill=\"#ffffff\" stroke=\"#8f3fbf\" stroke-width=\"2\" x=\"-4\" y=\"-8\" "
       "width=\"8\" height=\"8\"/>",
       "--nf predictions"},
  };
  int count = 0;
  for (const Entry& e : entries) count += e.shown ? 1 : 0;
  double y = kSize - 10.0 - 16.0 * (count - 1);
  for (const Entry& e : entries) {
    if (!e.shown) continue;
    chart.svg +=
        "  <g class=\"legendmark\" transform=\"translate(18 " + f(y) + ")\">" + e.symbol + "</g>\n";
    chart.taken.push_back(Box{8.0, y - 11.0, 28.0, y + 3.0});
    chart.text(30.0, y, e.text, "legend", kLabelFont);
    y += 16.0;
  }
}

bool any_circle(const Report& report) {
  for (const CircleResult& c : report.circles) {
    if (!c.below_minimum && !c.failed) return true;
  }
  return false;
}

bool any_prediction(const Report& report) {
  for (const Prediction& p : report.predictions) {
    if (!p.failed) return true;
  }
  return false;
}

}  // namespace

std::string render_svg(const ReportInput& input) {
  const MeasurementSet& set = *input.set;
  const Report& report = *input.report;
  Chart chart;
  const std::string at =
      input.freq_hz > 0.0 ? " at " + format_frequency(input.freq_hz) : std::string();
  chart_open(chart, "Smith chart: noise parameters of " + std::string(input.file_shown) + at);
  // A long file name is shortened; the frequency and the fit stay.
  const std::string fit = at + ": NFopt " + label(report.NFopt, 2) + " dB, r " +
                          label(report.r, 3) + ", GAopt " + label(report.optimum.magnitude, 3) +
                          " at " + label(report.optimum.degrees, 3) + " deg";
  const std::string title =
      text_fitting(input.file_shown, kTitleFont,
                   std::max(kSize - 24.0 - text_width(fit, kTitleFont), 60.0)) +
      fit;
  chart.text(12.0, 22.0, text_fitting(title, kTitleFont, kSize - 24.0), "title", kTitleFont);
  draw_legend(chart, true, false, true, any_circle(report), any_prediction(report));
  reserve_marks(chart, set, report);
  draw_marks(chart, set, report);
  label_circles(chart, report);
  label_points(chart, set, report);
  draw_optimum(chart, report, true);
  chart.svg += "</svg>\n";
  return chart.svg;
}

std::string render_sweep_svg(const SweepInput& input, int at) {
  const SweepReport& sweep = *input.sweep;
  Chart chart;
  chart_open(chart, "Smith chart: Gopt across frequency of " + std::string(input.file_shown));
  const double first = sweep.frequencies.front().set.freq_hz;
  const double last = sweep.frequencies.back().set.freq_hz;
  std::string title = std::string(input.file_shown) + ": Gopt " +
                      (same_frequency(first, last) ? "at " : "from ") +
                      frequency_range(first, last);
  const FrequencyReport* shown =
      at >= 0 ? &sweep.frequencies[static_cast<std::size_t>(at)] : nullptr;
  if (shown != nullptr) title += "; measurements at " + format_frequency(shown->set.freq_hz);
  chart.text(12.0, 22.0, text_fitting(title, kTitleFont, kSize - 24.0), "title", kTitleFont);
  draw_legend(chart, shown != nullptr, true, shown != nullptr,
              shown != nullptr && any_circle(shown->report),
              shown != nullptr && any_prediction(shown->report));
  std::vector<SmithTracePoint> points;
  for (const FrequencyReport& fr : sweep.frequencies) {
    if (fr.failed) continue;
    points.push_back({fr.set.freq_hz, fr.report.gamma_opt.real(), fr.report.gamma_opt.imag()});
  }
  // The marks of the frequency shown and the rings of the frequencies off
  // the trend are reserved and the circles labelled first; the trace is
  // labelled around them and around the legend; the labels of the
  // measurements and --nf points then keep off the trace's labels and its
  // points. The circles' labels are drawn over the trace and circles.
  std::string circle_labels;
  if (shown != nullptr) {
    reserve_marks(chart, shown->set, shown->report);
    const std::size_t before = chart.svg.size();
    label_circles(chart, shown->report);
    circle_labels = chart.svg.substr(before);
    chart.svg.resize(before);
  }
  for (const FrequencyReport& fr : sweep.frequencies) {
    if (fr.failed || !fr.trend.off) continue;
    const double x = x_of(fr.report.gamma_opt.real());
    const double y = y_of(fr.report.gamma_opt.imag());
    chart.taken.push_back(Box{x - 8.0, y - 8.0, x + 8.0, y + 8.0});
  }
  const SmithTrace trace = smith_trace(points, SmithGeometry{}, chart.taken);
  chart.svg += trace.svg;
  for (const PlacedLabel& l : trace.labels) chart.taken.push_back(l.box);
  for (const SmithTracePoint& p : points) {
    const double x = x_of(p.gamma_opt_re);
    const double y = y_of(p.gamma_opt_im);
    chart.taken.push_back(Box{x - 4.0, y - 4.0, x + 4.0, y + 4.0});
  }
  if (shown != nullptr) {
    draw_marks(chart, shown->set, shown->report);
    chart.svg += circle_labels;
    label_points(chart, shown->set, shown->report);
    draw_optimum(chart, shown->report, false);
  }
  // Frequencies off the trend: a ring around their Gopt.
  for (const FrequencyReport& fr : sweep.frequencies) {
    if (fr.failed || !fr.trend.off) continue;
    chart.svg += "  <circle fill=\"none\" stroke=\"#e07000\" stroke-width=\"2\" cx=\"" +
                 f(x_of(fr.report.gamma_opt.real())) + "\" cy=\"" +
                 f(y_of(fr.report.gamma_opt.imag())) +
                 "\" r=\"7\"><title>off the trend: " + xml_text(format_frequency(fr.set.freq_hz)) +
                 "</title></circle>\n";
  }
  chart.svg += "</svg>\n";
  return chart.svg;
}

std::string render_sweep_plot(const SweepInput& input) {
  FrequencyPlotInput plot;
  plot.file_shown = input.file_shown;
  for (const FrequencyReport& fr : input.sweep->frequencies) {
    SweepPlotPoint& p = plot.points.emplace_back();
    p.freq_hz = fr.set.freq_hz;
    p.failed = fr.failed;
    p.off_trend = fr.trend.off;
    if (fr.failed) continue;
    p.nfmin_db = to_double(fr.report.NFopt);
    p.rn_ohm = rn_ohm_from_normalised(fr.report.rn);
    p.gamma_opt_mag = to_double(fr.report.optimum.magnitude);
    p.gamma_opt_ang_deg = to_double(fr.report.optimum.degrees);
    // Error bars: one declared standard uncertainty each way.
    const Uncertainties& u = fr.report.uncertainty.uncertainties;
    if (u.ok && std::isfinite(u.declared.gamma_opt_deg)) {
      p.has_uncertainty = true;
      p.u_nfmin_db = u.declared.nfmin_db;
      p.u_rn_ohm = u.declared.rn_ohm;
      p.u_gamma_opt_mag = u.declared.gamma_opt_mag;
      p.u_gamma_opt_ang_deg = u.declared.gamma_opt_deg;
    }
  }
  return render_frequency_plot(plot).svg;
}

}  // namespace nf::report
