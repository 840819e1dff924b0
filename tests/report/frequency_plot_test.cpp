// The plot against frequency: ticks, the drawing's content, labels that
// never meet (by the estimate and by Chromium's own font metrics), valid XML
// for any file name, and a screenshot.
#include "report/output/frequency_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "support/child_process.h"
#include "support/optional_tools.h"
#include "svg_check.h"
#include "sweep_synthetic.h"

namespace nf::report {
namespace {

using nf::testing::SweepDevice;
using nf::testing::TempDir;

// Checks the tick choice and label text on their own first, then whole drawings built from a
// synthetic sweep. The drawing tests pass a FrequencyPlotInput to the renderer and inspect the
// result two ways: by searching the SVG text for exact fragments and coordinates, and by comparing
// the label boxes reported beside it. Helpers shared by these tests build the sweep, count
// fragments, read the paths back as numbers and compare label boxes pair by pair. The last test
// hands the same SVG to Chromium and holds its measured text boxes against the estimated ones.
TEST(NiceTicks, StepsOfOneTwoFiveCoverTheRangeWithTheFewestNeeded) {
  const struct {
    double lo, hi;
    int max;
    double first, last, step;
    // For -178 to 179 with at most 8 ticks, a step of 50 would run from -200 to 200 in 9 ticks, so
    // the step becomes 100 with 5 ticks. Equal ends, as in 0.5 to 0.5, must still give a range of
    // some width around the value.
    int count, decimals;
  } cases[] = {
      {0.4, 2.0, 9, 0.4, 2.0, 0.2, 9, 1},    {13.7, 25.3, 8, 12.0, 26.0, 2.0, 8, 0},
      {-178, 179, 8, -200, 200, 100, 5, 0},  {0.5, 0.5, 6, 0.46, 0.54, 0.02, 5, 2},
      {0.0, 0.0, 6, 0.0, 0.0, 0.0, 0, 0},    {0.353, 0.372, 7, 0.35, 0.375, 0.005, 6, 3},
      {1950, 1950, 5, 1850, 2050, 50, 5, 0},
  };
  for (const auto& c : cases) {
    const Ticks t = nice_ticks(c.lo, c.hi, c.max);
    // A count of 0 in the table is a marker and not an expected result: such a row skips the exact
    // comparisons below.
    if (c.count == 0) {  // a zero range at zero: widened by 0.01 each way
      EXPECT_LE(t.first, -0.01);
      EXPECT_GE(t.last, 0.01);
      continue;
    }
    EXPECT_NEAR(t.first, c.first, 1e-9) << c.lo << " " << c.hi;
    EXPECT_NEAR(t.last, c.last, 1e-9) << c.lo << " " << c.hi;
    EXPECT_NEAR(t.step, c.step, 1e-12) << c.lo << " " << c.hi;
    EXPECT_EQ(t.count, c.count) << c.lo << " " << c.hi;
    EXPECT_EQ(t.decimals, c.decimals) << c.lo << " " << c.hi;
  }
  // Any range: the ticks cover it, at most max of them, the step is 1, 2 or
  // 5 times a power of ten and the next smaller such step would need more.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> centre(-1e3, 1e3);
  // The exponent is drawn evenly, so widths from 0.0001 to 10000 occur equally often in each
  // decade instead of being mostly large.
  std::uniform_real_distribution<double> width_exp(-4.0, 4.0);
  std::uniform_int_distribution<int> max_ticks(2, 10);
  for (int i = 0; i < 20000; ++i) {
    const double lo = centre(random);
    const double hi = lo + std::pow(10.0, width_exp(random));
    const int max = max_ticks(random);
    const Ticks t = nice_ticks(lo, hi, max);
    ASSERT_LE(t.count, max) << lo << " " << hi;
    // The slack is a fraction of the step, so an end that lies on a tick up to rounding counts as
    // covered at any scale.
    ASSERT_LE(t.first, lo + 1e-9 * t.step) << lo << " " << hi;
    ASSERT_GE(t.last, hi - 1e-9 * t.step) << lo << " " << hi;
    // First, last, step and count must describe the same row of ticks, since labels are made from
    // an index.
    ASSERT_NEAR(t.first + (t.count - 1) * t.step, t.last, 1e-9 * std::fabs(t.last) + 1e-12);
    // The added 1e-9 keeps a step such as 0.001, whose logarithm may land just under -3, from
    // being floored to the decade below, which would give a mantissa of 10.
    const double power = std::pow(10.0, std::floor(std::log10(t.step) + 1e-9));
    const double mantissa = t.step / power;
    ASSERT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                std::fabs(mantissa - 5) < 1e-9)
        << t.step;
    // One place down the 1, 2, 5 ladder: 1 goes to 0.5, 2 to 1 and 5 to 2, each times the same
    // power of ten.
    const double smaller = std::fabs(mantissa - 1) < 1e-9   ? 0.5 * power
                           : std::fabs(mantissa - 2) < 1e-9 ? power
                                                            : 2 * power;
    // Counts the multiples of the smaller step from the one at or below lo to the one at or above
    // hi. For 13.7 to 25.3 and a step of 1 that is 26 - 13 + 1 = 14. The 1e-9 keeps an end that is
    // already a multiple from adding another tick through rounding.
    const int smaller_count =
        static_cast<int>(std::ceil(hi / smaller - 1e-9) - std::floor(lo / smaller + 1e-9)) + 1;
    ASSERT_GT(smaller_count, max) << lo << " " << hi << " step " << t.step;
  }
}

TEST(NiceTicks, LabelsHaveTheStepsDecimalsAndNoNegativeZero) {
  const Ticks t = nice_ticks(-0.2, 0.2, 5);
  std::vector<std::string> labels;
  for (int i = 0; i < t.count; ++i) labels.push_back(tick_label(t, i));
  EXPECT_EQ(labels, (std::vector<std::string>{"-0.2", "-0.1", "0.0", "0.1", "0.2"}));
  // Tick 3 is -3e-4 + 3 * 1e-4, which in binary need not be exactly zero. A tiny negative rest
  // would print as "-0.0000" if the sign were kept.
  const Ticks u = nice_ticks(-3e-4, 1e-4, 5);
  EXPECT_EQ(tick_label(u, 3), "0.0000");
}

// A sweep of the model device with uncertainties, one frequency failed and
// one off the trend.
FrequencyPlotInput model_plot(int count) {
  FrequencyPlotInput input;
  input.file_shown = "sige-tuner-sweep.txt";
  // The step divides 1.6 GHz into count - 1 parts, so the sweep runs from 0.4 to 2 GHz whatever
  // the count, which must be at least 2. With 33 points the step is 50 MHz.
  for (const double f : nf::testing::sweep_frequencies(0.4, 1.6 / (count - 1), count)) {
    SweepPlotPoint p;
    p.freq_hz = nf::testing::file_frequency_hz(f);
    p.nfmin_db = SweepDevice::nfmin_db(f);
    p.rn_ohm = SweepDevice::rn_ohm(f);
    p.gamma_opt_mag = SweepDevice::gopt_mag(f);
    p.gamma_opt_ang_deg = SweepDevice::gopt_deg(f);
    p.has_uncertainty = true;
    p.u_nfmin_db = 0.02 + 0.01 * f;
    p.u_rn_ohm = 0.4 + 0.2 * f;
    p.u_gamma_opt_mag = 0.008;
    p.u_gamma_opt_ang_deg = 1.5;
    input.points.push_back(p);
  }
  // The marked points sit at one and two thirds of the sweep. For 33 points they are index 11, at
  // 950 MHz, and index 22, at 1.5 GHz; tests that expect fixed texts or counts depend on these
  // places.
  input.points[static_cast<std::size_t>(count / 3)].failed = true;
  input.points[static_cast<std::size_t>(2 * count / 3)].off_trend = true;
  // The shift is far larger than the uncertainty of about 0.035 dB there, so the curve has a real
  // bump and NFmin no longer rises from point to point.
  input.points[static_cast<std::size_t>(2 * count / 3)].nfmin_db += 0.3;
  return input;
}

// Matches are counted without overlap because the search resumes after the whole match. The text
// searched for must not be empty, or the position would never advance.
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The x, y pairs of each <polyline> of the drawing.
std::vector<std::vector<std::pair<double, double>>> polylines(const std::string& svg) {
  std::vector<std::vector<std::pair<double, double>>> out;
  for (std::size_t at = 0; (at = svg.find("<polyline", at)) != std::string::npos; ++at) {
    // The 8 is the length of the attribute's opening, so start is the first digit. Each polyline
    // must carry this attribute, as a failed find is not checked for.
    const std::size_t start = svg.find("points=\"", at) + 8;
    const std::size_t end = svg.find('"', start);
    std::vector<std::pair<double, double>> points;
    const char* p = svg.c_str() + start;
    while (p < svg.c_str() + end) {
      char* next = nullptr;
      const double x = std::strtod(p, &next);
      // Skips the one separator character between x and y. The blank before the next x needs no
      // such step, because strtod passes over leading white space itself.
      const double y = std::strtod(next + 1, &next);
      points.emplace_back(x, y);
      p = next;
    }
    out.push_back(points);
  }
  return out;
}

// Works on the estimated boxes the renderer reports, so it needs no browser. The name tells in a
// failure message which input was drawn.
void expect_labels_apart_and_inside(const FrequencyPlot& plot, const std::string& name) {
  for (std::size_t i = 0; i < plot.labels.size(); ++i) {
    const Box& b = plot.labels[i].box;
    EXPECT_GE(b.left, 0.0) << name << ": " << plot.labels[i].text;
    EXPECT_GE(b.top, 0.0) << name << ": " << plot.labels[i].text;
    EXPECT_LE(b.right, plot.width) << name << ": " << plot.labels[i].text;
    EXPECT_LE(b.bottom, plot.height) << name << ": " << plot.labels[i].text;
    // Starting at i + 1 compares each pair once and never a label with itself.
    for (std::size_t j = i + 1; j < plot.labels.size(); ++j) {
      EXPECT_FALSE(boxes_overlap(b, plot.labels[j].box))
          << name << ": \"" << plot.labels[i].text << "\" and \"" << plot.labels[j].text << "\"";
    }
  }
}

// Uses fragments with the closing and opening brackets around the text, so that a title matches as
// the whole content of an element and not as part of a longer text.
TEST(FrequencyPlot, FourPanelsOfTheFittedFrequenciesInOrderWithMarksAndLegend) {
  const FrequencyPlotInput input = model_plot(33);
  const FrequencyPlot plot = render_frequency_plot(input);
  const std::string& svg = plot.svg;
  for (const char* title :
       {">NFmin (dB)<", ">Rn (ohm)<", ">|Gopt|<", ">angle of Gopt (degrees)<", ">frequency (GHz)<",
        ">fitted value<", ">one standard uncertainty<", ">off the trend<"}) {
    EXPECT_NE(svg.find(title), std::string::npos) << title;
  }
  // One axis title under each of the four panels.
  EXPECT_EQ(occurrences(svg, ">frequency (GHz)<"), 4);
  // The title names the file and the sweep's range, failed frequencies
  // included (here the lowest fails, and the highest).
  EXPECT_NE(svg.find(">Noise parameters against frequency: sige-tuner-sweep.txt, 400 MHz to 2 "
                     "GHz<"),
            std::string::npos);
  FrequencyPlotInput ends_failed = model_plot(33);
  ends_failed.points.front().failed = true;
  ends_failed.points.back().failed = true;
  EXPECT_NE(render_frequency_plot(ends_failed)
                .svg.find(">Noise parameters against frequency: sige-tuner-sweep.txt, 400 MHz "
                          "to 2 GHz<"),
            std::string::npos);
  // The first of the 5 points is neither the failed one (index 1) nor the one off the trend (index
  // 3), so cutting to one point leaves a plain fitted frequency. The title then shows it alone,
  // without a "to".
  FrequencyPlotInput single = model_plot(5);
  single.points.resize(1);
  EXPECT_NE(render_frequency_plot(single).svg.find(
                "<title>Noise parameters against frequency: sige-tuner-sweep.txt, 400 MHz</title>"),
            std::string::npos);
  // Without points there is no range to name, so the title must end right after the file name.
  EXPECT_NE(render_frequency_plot(FrequencyPlotInput{"empty.txt", {}})
                .svg.find(">Noise parameters against frequency: empty.txt<"),
            std::string::npos);
  EXPECT_NE(svg.find(">not shown, the fit failed: 950 MHz<"), std::string::npos);
  // Each panel: one path through the 32 fitted frequencies, left to right;
  // the off-trend frequency ringed in every panel and in the legend; three
  // lines per error bar.
  const auto lines = polylines(svg);
  // Has to stop the test on a mismatch, as the panels are indexed below: 0 is NFmin, 1 is Rn and 3
  // is the angle.
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) {
    // 33 points less the failed one; the path runs on across the gap and is not split there.
    ASSERT_EQ(line.size(), 32u);
    for (std::size_t i = 1; i < line.size(); ++i) EXPECT_GT(line[i].first, line[i - 1].first);
  }
  // NFmin rises and Rn falls: up and down the page (y grows downwards), but
  // for the frequency off the trend.
  EXPECT_LT(lines[0].back().second, lines[0].front().second);
  EXPECT_GT(lines[1].back().second, lines[1].front().second);
  // Four rings, one in each panel, and one in the legend.
  EXPECT_EQ(occurrences(svg, "class=\"offtrend\""), 5);
  // 4 panels times 32 fitted points times 3 lines is 384, and the legend's sample bar adds 3 more.
  EXPECT_EQ(occurrences(svg, "class=\"errorbar\""), 4 * 32 * 3 + 3);
  expect_labels_apart_and_inside(plot, "model sweep");

  // Without uncertainties and off-trend frequencies the legend says less.
  FrequencyPlotInput plain = model_plot(9);
  // Clearing the failed mark as well matters for the last check below, that nothing is listed as
  // not shown.
  for (SweepPlotPoint& p : plain.points) {
    p.has_uncertainty = false;
    p.off_trend = false;
    p.failed = false;
  }
  const FrequencyPlot simple = render_frequency_plot(plain);
  EXPECT_EQ(simple.svg.find("uncertainty"), std::string::npos);
  EXPECT_EQ(simple.svg.find("off the trend"), std::string::npos);
  // The search includes the first coordinate attribute, so it finds a drawn bar and not a mere
  // mention of the class name, as in a style rule.
  EXPECT_EQ(simple.svg.find("errorbar\" x1"), std::string::npos);
  EXPECT_EQ(simple.svg.find("not shown"), std::string::npos);
}

// The inputs turn steadily in one direction but are written between -180 and 180, so they jump by
// 350 degrees between the third and fourth points. The plot has to add whole turns to keep the
// path joined.
TEST(FrequencyPlot, AnAngleThroughMinus180StaysJoined) {
  FrequencyPlotInput input;
  input.file_shown = "wrap.txt";
  // Continued past 180 the last three become 188, 200 and 210.
  const double angles[] = {150, 165, 178, -172, -160, -150};
  for (int i = 0; i < 6; ++i) {
    SweepPlotPoint p;
    p.freq_hz = 1e9 + 1e8 * i;
    p.nfmin_db = 1.0;
    p.rn_ohm = 20.0;
    p.gamma_opt_mag = 0.5;
    p.gamma_opt_ang_deg = angles[i];
    input.points.push_back(p);
  }
  const FrequencyPlot plot = render_frequency_plot(input);
  const auto lines = polylines(plot.svg);
  ASSERT_EQ(lines.size(), 4u);
  // The angle panel's path keeps rising (falling on the page): 178 then 188.
  for (std::size_t i = 1; i < lines[3].size(); ++i) {
    // Strictly less: drawn as written, the point after 178 would drop to -172 and its y would jump
    // up instead.
    EXPECT_LT(lines[3][i].second, lines[3][i - 1].second) << i;
  }
  // The axis is labelled in the continued degrees, so a tick beyond 180 has to appear.
  EXPECT_NE(plot.svg.find(">200<"), std::string::npos);
  expect_labels_apart_and_inside(plot, "wrap");
}

TEST(FrequencyPlot, OddInputsStillGiveValidXmlWithLabelsApart) {
  TempDir dir;
  struct Case {
    const char* name;
    FrequencyPlotInput input;
  };
  std::vector<Case> cases;
  cases.push_back({"model", model_plot(33)});
  FrequencyPlotInput named = model_plot(37);
  named.file_shown =
      "messungen/r\xC3\xB6hre <7> & \"A\"\x01 \xFF\xFE\xED\xA0\x80 \xF0\x9F\x93\xA1 "
      "a very long name of a file that goes on and on and on and on and on and on.txt";
  cases.push_back({"odd name", named});
  cases.push_back({"nothing", FrequencyPlotInput{"empty.txt", {}}});
  FrequencyPlotInput failed = model_plot(6);
  for (SweepPlotPoint& p : failed.points) p.failed = true;
  cases.push_back({"all failed", failed});
  FrequencyPlotInput one = model_plot(5);
  one.points.resize(1);
  cases.push_back({"one frequency", one});
  FrequencyPlotInput wild = model_plot(12);
  // One value far above the rest stretches the Rn axis and makes its tick labels wider, which
  // tests the room kept for them.
  wild.points[3].rn_ohm = 12345.678;
  wild.points[4].nfmin_db = NAN;
  wild.points[5].u_gamma_opt_ang_deg = INFINITY;
  // This lies far above the neighbours and is followed by lower frequencies, so the points no
  // longer come in ascending order.
  wild.points[6].freq_hz = 40e9;
  cases.push_back({"wild values", wild});
  FrequencyPlotInput khz = model_plot(8);
  // Moves 400 MHz to 4 kHz and 2 GHz to 20 kHz, so the axis has to choose another unit.
  for (SweepPlotPoint& p : khz.points) p.freq_hz /= 1e5;
  cases.push_back({"kHz", khz});
  for (const Case& c : cases) {
    const FrequencyPlot plot = render_frequency_plot(c.input);
    // Each case overwrites the same file, so the parser has to run before the next case is drawn.
    dir.write_file("plot.svg", plot.svg);
    EXPECT_EQ(nf::testing::expat_error(dir, "plot.svg"), "") << c.name;
    // A number that is not finite would still be well-formed XML, so the parser cannot catch it
    // and the text is searched. No file name or label in these cases may contain these letters
    // itself.
    EXPECT_EQ(plot.svg.find("nan"), std::string::npos) << c.name;
    EXPECT_EQ(plot.svg.find("inf"), std::string::npos) << c.name;
    expect_labels_apart_and_inside(plot, c.name);
  }
  const FrequencyPlot odd = render_frequency_plot(named);
  // The control character a blank, each of the five bytes that are no UTF-8
  // (FF, FE, and a surrogate's three) U+FFFD.
  EXPECT_NE(odd.svg.find("r\xC3\xB6hre &lt;7&gt; &amp; &quot;A&quot;  \xEF\xBF\xBD\xEF\xBF\xBD"
                         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xF0\x9F\x93\xA1"),
            std::string::npos);
  EXPECT_NE(odd.svg.find("\xF0\x9F\x93\xA1"), std::string::npos);
  // A long name is shortened, the range kept.
  EXPECT_NE(odd.svg.find("..., 400 MHz to 2 GHz</text>"), std::string::npos);
  EXPECT_NE(render_frequency_plot(khz).svg.find(">frequency (kHz)<"), std::string::npos);
  // With each point failed there is no curve to draw, and the drawing has to say so in words.
  EXPECT_NE(render_frequency_plot(failed).svg.find("no frequency was fitted; not shown"),
            std::string::npos);
}

TEST(FrequencyPlot, ChromiumRendersItAndItsOwnTextBoxesNeverMeet) {
  NF_NEEDS_TOOL(nf::testing::chromium_available(), "chromium is not installed");
  TempDir dir;
  FrequencyPlotInput input = model_plot(33);
  const FrequencyPlot plot = render_frequency_plot(input);
  dir.write_file("plot.svg", plot.svg);
  ASSERT_EQ(nf::testing::expat_error(dir, "plot.svg"), "");

  // Chromium's text boxes: one per label, each inside the estimate, no two
  // meeting.
  const std::vector<nf::testing::RenderedText> boxes =
      nf::testing::chromium_text_boxes(dir, plot.svg);
  // Box i is compared with label i below, so both lists must have the same length and the same
  // order.
  ASSERT_EQ(boxes.size(), plot.labels.size());
  double widest_share = 0.0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& real = boxes[i].box;
    const Box& estimate = plot.labels[i].box;
    // Sideways the real text may pass the estimate by half a unit, and up or down by one. The
    // estimate must otherwise enclose it, since the tests without a browser rely on the estimate
    // alone.
    EXPECT_GE(real.left, estimate.left - 0.5) << plot.labels[i].text;
    EXPECT_LE(real.right, estimate.right + 0.5) << plot.labels[i].text;
    EXPECT_GE(real.top, estimate.top - 1.0) << plot.labels[i].text;
    EXPECT_LE(real.bottom, estimate.bottom + 1.0) << plot.labels[i].text;
    // Keeps the largest ratio of real to estimated width. It is printed and not tested, and shows
    // how much room the estimate has left.
    widest_share =
        std::max(widest_share, (real.right - real.left) / (estimate.right - estimate.left));
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      EXPECT_FALSE(boxes_overlap(real, boxes[j].box))
          << plot.labels[i].text << " and " << plot.labels[j].text;
    }
  }

  const nf::testing::ChildResult shot =
      nf::testing::chromium_screenshot(dir, "plot.svg", "plot.png", 960, 720);
  ASSERT_EQ(shot.exit_status, 0) << shot.err;
  ASSERT_TRUE(std::filesystem::exists(dir.path() + "/plot.png"));
  // An almost empty picture compresses to a small PNG, so a lower bound on the size catches a page
  // that was saved without the drawing.
  EXPECT_GT(std::filesystem::file_size(dir.path() + "/plot.png"), 20000u);
  std::printf("  %zu labels; Chromium's widest text takes %.0f %% of its estimate\n", boxes.size(),
              100.0 * widest_share);
  // NOISEFIT_KEEP_PLOTS=folder keeps the drawing and its screenshot.
  if (const char* keep = std::getenv("NOISEFIT_KEEP_PLOTS")) {
    // The folder must already exist: this form of copy_file throws when it cannot write.
    // Overwriting lets a repeated run replace the earlier pictures.
    std::filesystem::copy_file(dir.path() + "/plot.png", std::string(keep) + "/sweep-plot.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(dir.path() + "/plot.svg", std::string(keep) + "/sweep-plot.svg",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace nf::report
