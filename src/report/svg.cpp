// The Smith chart: the unit circle of the reflection-coefficient plane with
// circles of constant resistance and arcs of constant reactance, the
// measurement points labelled with their noise figures, GAopt, and every
// requested constant-noise circle with its noise figure.
#include <cmath>
#include <cstdio>

#include "report/names.h"
#include "report/numbers.h"
#include "report/render.h"

namespace nf::report {
namespace {

// Draws the chart as SVG text appended to one string, where later elements paint over earlier
// ones: background and rim, clipped grid, grid labels, noise circles, measurement points, optimum
// and title. Positions in the reflection-coefficient plane become pixels through x_of and y_of,
// and radii are multiplied by kRadius. The input is only read, and its set and report pointers
// must not be null.
constexpr int kSize = 640;
// Half of kSize. With a radius of 270 it leaves 50 pixels outside the rim, where the reactance
// labels lie; change the three together.
constexpr double kCentre = 320.0;
constexpr double kRadius = 270.0;
constexpr double kGridValues[] = {0.2, 0.5, 1.0, 2.0, 5.0};

std::string f(double v) {
  char text[32];
  // Two decimals resolve a hundredth of a pixel; snprintf cuts text that would overrun the buffer.
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

double x_of(double re) {
  return kCentre + kRadius * re;
}
// SVG's y axis points down, so the imaginary part is subtracted: im = 1 lands at y = 50, the top
// of the rim.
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

// Only the text passes through xml_text. css goes in as it stands, so it has to be a class name
// from the style block.
std::string text_at(double x, double y, const std::string& text, const char* css) {
  return "  <text x=\"" + f(x) + "\" y=\"" + f(y) + "\" class=\"" + css + "\">" + xml_text(text) +
         "</text>\n";
}

}  // namespace

std::string render_svg(const ReportInput& input) {
  const MeasurementSet& set = *input.set;
  const Report& report = *input.report;
  const std::string size = std::to_string(kSize);
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
         "\" viewBox=\"0 0 " + size + " " + size + "\">\n";
  out += "  <title>Smith chart: noise parameters of " + xml_text(input.file_shown) + "</title>\n";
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
      "    .title { font: bold 13px sans-serif; fill: #202830; }\n"
      "  </style>\n";
  out += "  <rect width=\"" + size + "\" height=\"" + size + "\" fill=\"#ffffff\"/>\n";
  // The grid group refers to this clip path by its id, unit; the two names must stay the same.
  out += "  <defs><clipPath id=\"unit\"><circle cx=\"" + f(kCentre) + "\" cy=\"" + f(kCentre) +
         "\" r=\"" + f(kRadius) + "\"/></clipPath></defs>\n";
  out += "  <circle class=\"rim\" cx=\"" + f(kCentre) + "\" cy=\"" + f(kCentre) + "\" r=\"" +
         f(kRadius) + "\"/>\n";

  // Constant resistance: centre r/(1+r), radius 1/(1+r). Constant
  // reactance x: centre (1, 1/x), radius 1/|x|, inside the unit circle only.
  out += "  <g clip-path=\"url(#unit)\">\n";
  for (const double r : kGridValues) {
    // For r = 1 the centre is at x = 455 with radius 135, so the circle runs from the chart's
    // centre to the rim's right end at 590.
    out += "    <circle class=\"grid\" cx=\"" + f(x_of(r / (1.0 + r))) + "\" cy=\"" + f(kCentre) +
           "\" r=\"" + f(kRadius / (1.0 + r)) + "\"/>\n";
  }
  for (const double x : kGridValues) {
    for (const double sign : {1.0, -1.0}) {
      // Whole circles are written and the group's clipping leaves the arcs. For x = 2 and the
      // positive sign the centre is (590, 185) and the radius 135.
      out += "    <circle class=\"grid\" cx=\"" + f(x_of(1.0)) + "\" cy=\"" + f(y_of(sign / x)) +
             "\" r=\"" + f(kRadius / x) + "\"/>\n";
    }
  }
  out += "    <line class=\"axis\" x1=\"" + f(x_of(-1.0)) + "\" y1=\"" + f(kCentre) + "\" x2=\"" +
         f(x_of(1.0)) + "\" y2=\"" + f(kCentre) + "\"/>\n";
  out += "  </g>\n";
  for (const double r : kGridValues) {
    // The circle of resistance r crosses the real axis at (r - 1)/(r + 1): 0.2 gives -0.667, pixel
    // 140, and the label starts 2 pixels to its right.
    out += text_at(x_of((r - 1.0) / (r + 1.0)) + 2.0, kCentre - 3.0, shortest(r), "gridlabel");
  }
  for (const double x : kGridValues) {
    // The arc of reactance x meets the rim at ((x^2 - 1) + 2jx) / (x^2 + 1).
    const double re = (x * x - 1.0) / (x * x + 1.0);
    const double im = 2.0 * x / (x * x + 1.0);
    // The factor 1.04 moves the label just outside the rim. For x = 1 the point (0, 1) becomes y =
    // 39.2, and the offsets shift the text to (312, 43.2).
    out += text_at(x_of(re * 1.04) - 8.0, y_of(im * 1.04) + 4.0,
                   std::string("j").append(shortest(x)), "gridlabel");
    out += text_at(x_of(re * 1.04) - 8.0, y_of(-im * 1.04) + 8.0,
                   std::string("-j").append(shortest(x)), "gridlabel");
  }

  for (const CircleResult& c : report.circles) {
    // Gcir and radius are read only for circles that were computed and do not lie below the
    // minimum.
    if (c.below_minimum || c.failed) continue;
    const double cx = to_double(c.Gcir.re);
    const double cy = to_double(c.Gcir.im);
    const double radius = to_double(c.radius);
    // These circles are drawn after the clipped group has closed, so one that reaches beyond the
    // rim is shown whole.
    out += "  <circle class=\"circle\" cx=\"" + f(x_of(cx)) + "\" cy=\"" + f(y_of(cy)) + "\" r=\"" +
           f(kRadius * radius) + "\"/>\n";
    // The label sits at the circle's highest point, centre plus radius in the imaginary direction.
    out +=
        text_at(x_of(cx) + 4.0, y_of(cy + radius) - 4.0, label(c.NFcir, 2) + " dB", "circlelabel");
  }
  for (std::size_t i = 0; i < set.items.size(); ++i) {
    // Row i belongs to item i, so report.rows needs at least as many entries as the set; the index
    // is not checked.
    const Complex gs = report.rows[i].Gs;
    const double x = x_of(to_double(gs.re));
    const double y = y_of(to_double(gs.im));
    out += "  <circle class=\"point\" cx=\"" + f(x) + "\" cy=\"" + f(y) + "\" r=\"4.5\"/>\n";
    out += text_at(x + 7.0, y - 6.0, label(set.items[i].Nfdb, 2) + " dB", "pointlabel");
  }
  const double ox = x_of(to_double(report.GAopt.re));
  const double oy = y_of(to_double(report.GAopt.im));
  // Two crossing strokes, each reaching 7 pixels from the optimum in both directions.
  out += "  <path class=\"optimum\" d=\"M " + f(ox - 7) + " " + f(oy - 7) + " L " + f(ox + 7) +
         " " + f(oy + 7) + " M " + f(ox - 7) + " " + f(oy + 7) + " L " + f(ox + 7) + " " +
         f(oy - 7) + "\"/>\n";
  out += text_at(ox + 9.0, oy + 16.0, "GAopt, NFmin " + label(report.NFopt, 2) + " dB",
                 "optimumlabel");
  out += text_at(12.0, 22.0,
                 std::string(input.file_shown) + ": NFopt " + label(report.NFopt, 2) + " dB, r " +
                     label(report.r, 3) + ", GAopt " + label(report.optimum.magnitude, 3) + " at " +
                     label(report.optimum.degrees, 3) + " deg",
                 "title");
  out += "</svg>\n";
  return out;
}

}  // namespace nf::report
