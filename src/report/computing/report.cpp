// The computations of noisefit-report.
#include "report/computing/report.h"

#include <cmath>

#include "noise/circle.h"
#include "noise/fit.h"
#include "noise/formulas.h"
#include "noise/polar.h"
#include "report/computing/noise_forms.h"
#include "report/computing/pattern.h"
#include "report/computing/physical_fit.h"
#include "report/vocabulary/matrix4.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/parallel_blocks.h"
#include "services/failure.h"

namespace nf::report {
namespace {

// Turns measured reflection coefficients and noise figures into double-precision source points for
// the fit, then scores fitted parameters against those points. The coefficients feed
// source_points, whose result keeps the order of set.items and goes on to set_residuals. Values
// the set already carries win over recomputed ones. Parallel blocks write only their own elements
// of a vector sized beforehand, so they need no locking.
std::complex<double> to_cdouble(Complex z) {
  return std::complex<double>(to_double(z.re), to_double(z.im));
}

}  // namespace

Polar shown_polar(Complex z) {
  if (z.re == kZero && z.im == kZero) return Polar{kZero, kZero};
  const Real RAD = kRAD;
  return polar_for_display(z, RAD);
}

std::vector<Complex> reflection_coefficients(const MeasurementSet& set) {
  if (!set.reflection.empty()) return set.reflection;
  const Real RAD = kRAD;
  // Side by side (each measurement's on its own); a failure is the first
  // measurement's that fails.
  std::vector<Complex> out(set.items.size());
  for_each_block(out.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      const Measurement& m = set.items[i];
      out[i] = polar_to_complex(m.mag, m.ang, RAD);
    }
  });
  return out;
}

std::vector<SourcePoint> source_points(const MeasurementSet& set) {
  return source_points(set, reflection_coefficients(set));
}

std::vector<SourcePoint> source_points(const MeasurementSet& set,
                                       const std::vector<Complex>& reflection) {
  // Exact points go out untouched, so reflection and set.u_db have no effect on them.
  if (!set.exact.empty()) return set.exact;
  std::vector<SourcePoint> points(set.items.size());
  for_each_block(points.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      points[i] = source_point(to_cdouble(reflection[i]), to_double(set.items[i].Nfdb));
      // u_db may be empty or shorter than items; points past its end keep what source_point gave
      // them.
      if (i < set.u_db.size()) points[i].u_db = set.u_db[i];
    }
  });
  return points;
}

// report.rows must already hold a row for each point, and points must not be empty because the
// mean divides by their count. Residuals of 0.3 and -0.4 dB give sqrt(0.25 / 2), about 0.354 dB.
void set_residuals(std::span<const SourcePoint> points, const NoiseParameters& p, Report& report) {
  // Each row on its own, side by side; the sum in their order.
  for_each_block(points.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      MeasurementResult& row = report.rows[i];
      row.modelled_db = model_noise_figure_db(p, points[i].g, points[i].b);
      row.residual_db = points[i].nf_db - row.modelled_db;
    }
  });
  // Floating-point addition depends on order, so a serial sum keeps the last bits independent of
  // the threads.
  double sum = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    sum += report.rows[i].residual_db * report.rows[i].residual_db;
  }
  report.rms_db = std::sqrt(sum / static_cast<double>(points.size()));
}

}  // namespace nf::report
