// The measurements of one device at one frequency, as every reader of
// noisefit-report hands them on.
#pragma once

#include <vector>

#include "report/vocabulary/source_point.h"
#include "services/complex.h"
#include "services/real.h"

namespace nf::report {

// The most measurements one file may hold; memory is linear in their number.
inline constexpr int kMaxMeasurements = 1000000;

struct Measurement {
  Real mag;
  Real ang;
  Real Nfdb;
  long line = 0;  // the line holding the measurement's last value
};

// A raw measurement of a bench (measurement_layout.h's Y and HOTCOLD
// layouts): the tuner state and the Y factor, as read and linear.
struct RawReading {
  long state = 0;
  double y_db = 0.0;   // 10 log10 y
  double y = 0.0;      // linear: P_hot / P_cold
  double p_hot = 0.0;  // HOTCOLD: as written (dBm or W)
  double p_cold = 0.0;
  long line = 0;
};

// The measurements of one device at one frequency.
struct MeasurementSet {
  // A raw layout's measurements, in file order; items is empty until they
  // are turned into noise figures (raw_stage.h).
  std::vector<RawReading> raw;
  std::vector<Measurement> items;
  // Empty, or one per item: each measurement's own standard uncertainty in
  // dB (a U column's, a raw measurement's), in place of --sigma-nf.
  std::vector<double> u_db;
  // Empty, or one per item: the measurements in double precision as the
  // least-squares fit takes them (the bench corrections' values, of which
  // items hold the nearest singles).
  std::vector<SourcePoint> exact;
  // Empty, or one per item: the source reflection coefficients in the
  // program's numbers when they were given as such (the Python module's
  // gamma_s) rather than as the items' magnitude and angle.
  std::vector<Complex> reflection;
  double freq_hz = 0.0;  // 0: not known (a file without an option line)
  // The angles are those the file wrote (degrees of a magnitude-angle
  // layout), not computed from real and imaginary parts.
  bool angles_as_read = false;
};

}  // namespace nf::report
