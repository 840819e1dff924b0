// Gopt of a sweep on the Smith chart: the optimum source reflection of every
// fitted frequency, joined in frequency order, labelled with its frequency at
// both ends and at a few frequencies between, the labels placed where they
// cover no other label, no given box and no point of the trace.
#pragma once

#include <string>
#include <vector>

#include "report/output/frequency_plot.h"
#include "report/output/svg_text.h"

namespace nf::report {

struct SmithTracePoint {
  double freq_hz = 0.0;
  double gamma_opt_re = 0.0;
  double gamma_opt_im = 0.0;
};

// Where the chart's unit circle lies in the drawing, and the drawing's size.
struct SmithGeometry {
  double centre_x = 320.0;
  double centre_y = 320.0;
  double radius = 270.0;
  double width = 640.0;
  double height = 640.0;
};

struct SmithTrace {
  std::string svg;                  // a fragment: one <g> with the trace and its labels
  std::vector<PlacedLabel> labels;  // the frequency labels placed
  std::vector<int> labelled;        // indices (in frequency order) of the labelled points
  int unplaced = 0;                 // labels wanted that found no free place
};

inline constexpr double kTraceLabelFont = 11.0;

// The trace of points (any order; drawn in increasing frequency). occupied
// holds the boxes of what the labels must not cover (the chart's own labels);
// between is how many frequencies between the ends get a label (evenly
// spread). Colours are given as attributes, so the fragment needs no style
// sheet.
SmithTrace smith_trace(const std::vector<SmithTracePoint>& points, const SmithGeometry& geometry,
                       const std::vector<Box>& occupied, int between = 3);

}  // namespace nf::report
