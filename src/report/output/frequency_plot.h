// The noise parameters of a sweep against frequency (--plot FILE.svg): four
// panels, NFmin (dB), Rn (ohm), |Gopt| and the angle of Gopt (degrees), each
// with its axes, ticks in steps of 1, 2 or 5 times a power of ten, the fitted
// values joined in frequency order, error bars of one standard uncertainty
// where known, and the frequencies off the trend marked. Failed frequencies
// are left out and named under the panels.
#pragma once

#include <string>
#include <vector>

#include "report/output/svg_text.h"

namespace nf::report {

struct SweepPlotPoint {
  double freq_hz = 0.0;
  double nfmin_db = 0.0;
  double rn_ohm = 0.0;
  double gamma_opt_mag = 0.0;
  double gamma_opt_ang_deg = 0.0;
  bool has_uncertainty = false;  // the four standard uncertainties below are known
  double u_nfmin_db = 0.0;
  double u_rn_ohm = 0.0;
  double u_gamma_opt_mag = 0.0;
  double u_gamma_opt_ang_deg = 0.0;
  bool failed = false;  // the fit failed: not drawn, named under the panels
  bool off_trend = false;
};

struct FrequencyPlotInput {
  std::string file_shown;              // named in the title
  std::vector<SweepPlotPoint> points;  // any order
};

struct PlacedLabel {
  std::string text;
  Box box;  // the room it takes (text_box)
};

struct FrequencyPlot {
  std::string svg;
  std::vector<PlacedLabel> labels;  // every text of the drawing
  double width = 0.0;
  double height = 0.0;
};

FrequencyPlot render_frequency_plot(const FrequencyPlotInput& input);

// Axis ticks: step is 1, 2 or 5 times a power of ten, the smallest for which
// at most max_ticks ticks cover [lo, hi]; first and last are multiples of
// step with first <= lo and last >= hi. A range of zero width is widened
// first (by 5 % of the value, at least 0.01).
struct Ticks {
  double first = 0.0;
  double last = 0.0;
  double step = 1.0;
  int count = 0;     // ticks from first to last
  int decimals = 0;  // enough to tell the ticks apart
};
Ticks nice_ticks(double lo, double hi, int max_ticks);
// The label of tick i (first + i * step) with the ticks' decimals; never "-0".
std::string tick_label(const Ticks& ticks, int i);

}  // namespace nf::report
