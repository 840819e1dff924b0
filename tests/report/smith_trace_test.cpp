// Gopt of a sweep on the Smith chart: the path in frequency order, labels at
// both ends and between that cover neither each other nor the chart's own
// labels, and a rendering in Chromium.
#include "report/output/smith_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "report/vocabulary/frequency.h"
#include "report/vocabulary/numbers.h"
#include "support/optional_tools.h"
#include "svg_check.h"
#include "sweep_synthetic.h"

namespace nf::report {
namespace {

using nf::testing::SweepDevice;
using nf::testing::TempDir;

constexpr double kPi = 3.14159265358979323846;

// Spreads count points evenly from 0.4 to 2.0 GHz, with both ends included: 33 points give steps
// of 0.05 GHz. count must be at least 2, since the step divides by count - 1. The points come back
// in rising frequency, which the tests use as the reference order.
std::vector<SmithTracePoint> model_trace(int count) {
  std::vector<SmithTracePoint> points;
  for (const double f : nf::testing::sweep_frequencies(0.4, 1.6 / (count - 1), count)) {
    const std::complex<double> g =
        std::polar(SweepDevice::gopt_mag(f), SweepDevice::gopt_deg(f) * kPi / 180.0);
    points.push_back(SmithTracePoint{nf::testing::file_frequency_hz(f), g.real(), g.imag()});
  }
  return points;
}

// The grid labels of the chart on a 640 x 640 drawing (centre 320, radius
// 270), where the chart puts them, at 10 px.
struct ChartLabel {
  double x, y;
  std::string text;
};
// Repeats the chart's label positions, so it must be changed together with the chart. It yields 15
// labels, and the Chromium test relies on this list being written ahead of the trace.
std::vector<ChartLabel> chart_labels() {
  std::vector<ChartLabel> out;
  for (const double r : {0.2, 0.5, 1.0, 2.0, 5.0}) {
    // A resistance circle r crosses the real axis at (r - 1) / (r + 1), and the label stands 2 px
    // to the right of it. For r = 1 that is the centre, so x = 322.
    out.push_back({320.0 + 270.0 * (r - 1.0) / (r + 1.0) + 2.0, 317.0, shortest(r)});
  }
  for (const double x : {0.2, 0.5, 1.0, 2.0, 5.0}) {
    // A reactance arc x meets the rim at this point; the factor 1.04 moves the label just outside.
    // For x = 1 the point is (0, 1), which gives a label at 312, 43.2. The y axis of the drawing
    // points down, so the positive reactance subtracts.
    const double re = (x * x - 1.0) / (x * x + 1.0);
    const double im = 2.0 * x / (x * x + 1.0);
    out.push_back({320.0 + 270.0 * re * 1.04 - 8.0, 320.0 - 270.0 * im * 1.04 + 4.0,
                   std::string("j").append(shortest(x))});
    out.push_back({320.0 + 270.0 * re * 1.04 - 8.0, 320.0 + 270.0 * im * 1.04 + 8.0,
                   std::string("-j").append(shortest(x))});
  }
  return out;
}

std::vector<Box> chart_boxes() {
  std::vector<Box> boxes;
  for (const ChartLabel& l : chart_labels()) {
    // Size 10 and the start anchor must match how the labels are drawn, or the boxes reserve the
    // wrong area.
    boxes.push_back(text_box(l.x, l.y, l.text, 10.0, Anchor::start));
  }
  return boxes;
}

// Checks the estimated boxes three ways: against the occupied areas, against the edges of the 640
// x 640 drawing, and pair by pair. Starting j at i + 1 visits a pair once and keeps a label from
// being compared with itself.
void expect_labels_free(const SmithTrace& trace, const std::vector<Box>& occupied,
                        const std::string& name) {
  for (std::size_t i = 0; i < trace.labels.size(); ++i) {
    const Box& b = trace.labels[i].box;
    EXPECT_FALSE(overlaps_any(b, occupied)) << name << ": " << trace.labels[i].text;
    EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= 640 && b.bottom <= 640)
        << name << ": " << trace.labels[i].text;
    for (std::size_t j = i + 1; j < trace.labels.size(); ++j) {
      EXPECT_FALSE(boxes_overlap(b, trace.labels[j].box))
          << name << ": " << trace.labels[i].text << " and " << trace.labels[j].text;
    }
  }
}

TEST(SmithTrace, JoinsGoptInFrequencyOrderAndLabelsBothEndsAndBetween) {
  // With 33 points, index 8 is 0.8 GHz, 16 is 1.2 GHz and 24 is 1.6 GHz, which gives the labels
  // expected below.
  std::vector<SmithTracePoint> points = model_trace(33);
  // Given in any order: drawn by frequency.
  std::swap(points[3], points[30]);
  // Moves the lowest frequency away from the front, so taking the first point given as the start
  // of the path would fail.
  std::swap(points[0], points[17]);
  const SmithTrace trace = smith_trace(points, SmithGeometry{}, chart_boxes());
  ASSERT_EQ(trace.unplaced, 0);
  // The indices count in frequency order, not in the order given. Both ends come first, so they
  // get their places before the points between compete for room; those divide the path into
  // quarters.
  EXPECT_EQ(trace.labelled, (std::vector<int>{0, 32, 8, 16, 24}));
  ASSERT_EQ(trace.labels.size(), 5u);
  EXPECT_EQ(trace.labels[0].text, "400 MHz");
  EXPECT_EQ(trace.labels[1].text, "2 GHz");
  EXPECT_EQ(trace.labels[2].text, "800 MHz");
  EXPECT_EQ(trace.labels[3].text, "1.2 GHz");
  EXPECT_EQ(trace.labels[4].text, "1.6 GHz");
  // The polyline's points: the model's Gopt at increasing frequency.
  const std::size_t start = trace.svg.find("points=\"") + 8;
  // start lies just past the 8 characters of the attribute's name, equals sign and opening quote.
  const char* p = trace.svg.c_str() + start;
  const std::vector<SmithTracePoint> ordered = model_trace(33);
  for (const SmithTracePoint& m : ordered) {
    char* next = nullptr;
    const double x = std::strtod(p, &next);
    // next + 1 steps over the single separator between x and y; the blank before the next pair is
    // skipped by strtod itself. The tolerance of 0.006 leaves room for coordinates rounded to 2
    // decimals.
    const double y = std::strtod(next + 1, &next);
    EXPECT_NEAR(x, 320.0 + 270.0 * m.gamma_opt_re, 0.006);
    EXPECT_NEAR(y, 320.0 - 270.0 * m.gamma_opt_im, 0.006);
    p = next;
  }
  // The closing quote right after the last pair shows that the polyline has no further points.
  EXPECT_EQ(*p, '"');
  expect_labels_free(trace, chart_boxes(), "model");
  // Each label sits near its point (within 60 px of it).
  for (std::size_t k = 0; k < trace.labels.size(); ++k) {
    const SmithTracePoint& m = ordered[static_cast<std::size_t>(trace.labelled[k])];
    const Box& b = trace.labels[k].box;
    const double cx = 320.0 + 270.0 * m.gamma_opt_re;
    const double cy = 320.0 - 270.0 * m.gamma_opt_im;
    // Distance from the point to the nearest edge of the box, zero along an axis where the point
    // lies within its span. A box from 330 to 370 and a point at 320 give dx = 10.
    const double dx = std::max({b.left - cx, 0.0, cx - b.right});
    const double dy = std::max({b.top - cy, 0.0, cy - b.bottom});
    EXPECT_LT(std::hypot(dx, dy), 60.0) << trace.labels[k].text;
  }
}

TEST(SmithTrace, CrowdedPointsAndBusyChartsNeverGetLabelsOnTopOfEachOther) {
  struct Case {
    const char* name;
    std::vector<SmithTracePoint> points;
    int between;
  };
  std::vector<Case> cases;
  cases.push_back({"one point", {{2e9, 0.3, 0.2}}, 3});
  // The two points are 0.01 apart, which is 2.7 px on the chart, so their labels cannot both take
  // the same spot beside them.
  cases.push_back({"two points", {{1e9, 0.3, 0.2}, {2e9, 0.31, 0.2}}, 3});
  std::vector<SmithTracePoint> same;
  // Twelve frequencies at one position ask for 8 labels around a single point.
  for (int i = 0; i < 12; ++i) same.push_back({1e9 + 1e8 * i, -0.2, 0.1});
  cases.push_back({"all on one spot", same, 6});
  std::vector<SmithTracePoint> rim;
  for (int i = 0; i < 40; ++i) {
    // The angle runs from 0 to 1.95 radians at 0.98 of the radius, past the chart's own labels j5,
    // j2 and j1.
    rim.push_back({1e9 + 1e7 * i, 0.98 * std::cos(i * 0.05), 0.98 * std::sin(i * 0.05)});
  }
  cases.push_back({"along the rim", rim, 8});
  cases.push_back({"the model", model_trace(101), 5});
  for (const Case& c : cases) {
    const SmithTrace trace = smith_trace(c.points, SmithGeometry{}, chart_boxes(), c.between);
    expect_labels_free(trace, chart_boxes(), c.name);
    // A label that finds no room is counted in unplaced and not dropped silently. The number
    // wanted is both ends plus those between, limited by the points there are: 1, 2, 8, 10 and 7
    // for the five cases.
    EXPECT_EQ(trace.labels.size() + static_cast<std::size_t>(trace.unplaced),
              std::min<std::size_t>(c.points.size(), static_cast<std::size_t>(c.between) + 2))
        << c.name;
    // Both ends find a place in all of these.
    ASSERT_FALSE(trace.labelled.empty()) << c.name;
    EXPECT_EQ(trace.labelled[0], 0) << c.name;
    // A single point is both ends at once and gets one label, so there is no second entry to look
    // at.
    if (c.points.size() > 1) {
      EXPECT_EQ(trace.labelled[1], static_cast<int>(c.points.size()) - 1) << c.name;
    }
  }
  // No points is a valid input and gives no labels.
  EXPECT_EQ(smith_trace({}, SmithGeometry{}, {}).labels.size(), 0u);
}

TEST(SmithTrace, ChromiumDrawsItOnAChart) {
  TempDir dir;
  const std::vector<SmithTracePoint> points = model_trace(33);
  const SmithTrace trace = smith_trace(points, SmithGeometry{}, chart_boxes());
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"640\" viewBox=\"0 0 640 "
      "640\">\n"
      "  <rect width=\"640\" height=\"640\" fill=\"#ffffff\"/>\n"
      "  <circle cx=\"320\" cy=\"320\" r=\"270\" fill=\"#fbfcfe\" stroke=\"#303840\" "
      "stroke-width=\"2\"/>\n"
      "  <line x1=\"50\" y1=\"320\" x2=\"590\" y2=\"320\" stroke=\"#8090a0\"/>\n";
  for (const double r : {0.2, 0.5, 1.0, 2.0, 5.0}) {
    // A resistance circle has its centre at r / (1 + r) and the radius 1 / (1 + r), so all of them
    // touch the right end of the axis: r = 1 gives 455 and 135, which add up to 590.
    svg += "  <circle fill=\"none\" stroke=\"#b8c4d0\" cx=\"" +
           svg_number(320 + 270 * r / (1 + r)) + "\" cy=\"320\" r=\"" + svg_number(270 / (1 + r)) +
           "\"/>\n";
  }
  for (const ChartLabel& l : chart_labels()) {
    svg += "  <text x=\"" + svg_number(l.x) + "\" y=\"" + svg_number(l.y) +
           "\" font-family=\"sans-serif\" font-size=\"10\" fill=\"#708090\">" + l.text +
           "</text>\n";
  }
  // The trace goes last, so it is drawn over the grid and its texts follow the chart's labels in
  // the document.
  svg += trace.svg + "</svg>\n";
  dir.write_file("trace.svg", svg);
  // Checked before Chromium is needed, so malformed XML is found on machines without it as well.
  ASSERT_EQ(nf::testing::expat_error(dir, "trace.svg"), "");
  NF_NEEDS_TOOL(nf::testing::chromium_available(), "chromium is not installed");
  // Chromium's boxes of the trace's labels (the last five texts) lie inside
  // the estimates and meet no other text.
  const std::vector<nf::testing::RenderedText> boxes = nf::testing::chromium_text_boxes(dir, svg);
  const std::size_t grid = chart_labels().size();
  // 15 grid labels and 5 of the trace. The index grid + k below holds only if Chromium reports the
  // texts in document order and none is missing.
  ASSERT_EQ(boxes.size(), grid + trace.labels.size());
  for (std::size_t k = 0; k < trace.labels.size(); ++k) {
    const Box& real = boxes[grid + k].box;
    const Box& estimate = trace.labels[k].box;
    // The estimate must enclose the real text, since labels are placed by estimate alone. A small
    // margin is allowed, wider vertically than horizontally.
    EXPECT_GE(real.left, estimate.left - 0.5) << trace.labels[k].text;
    EXPECT_LE(real.right, estimate.right + 0.5) << trace.labels[k].text;
    EXPECT_GE(real.top, estimate.top - 1.0) << trace.labels[k].text;
    EXPECT_LE(real.bottom, estimate.bottom + 1.0) << trace.labels[k].text;
    for (std::size_t j = 0; j < boxes.size(); ++j) {
      // Skips the label itself; the other boxes include the grid's labels and the rest of the
      // trace's.
      if (j == grid + k) continue;
      EXPECT_FALSE(boxes_overlap(real, boxes[j].box)) << trace.labels[k].text << " and " << j;
    }
  }
  const nf::testing::ChildResult shot =
      nf::testing::chromium_screenshot(dir, "trace.svg", "trace.png", 640, 640);
  ASSERT_EQ(shot.exit_status, 0) << shot.err;
  // The screenshot must be more than a nearly empty image.
  EXPECT_GT(std::filesystem::file_size(dir.path() + "/trace.png"), 5000u);
  // Setting this variable to an existing directory keeps the picture for viewing after the
  // temporary directory is gone. A picture from an earlier run is overwritten, where copy_file
  // would otherwise throw.
  if (const char* keep = std::getenv("NOISEFIT_KEEP_PLOTS")) {
    std::filesystem::copy_file(dir.path() + "/trace.png", std::string(keep) + "/smith-trace.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace nf::report
