// The measurement file of noisefit-report: any number of measurements of
// three reals (magnitude, angle in degrees, noise figure in dB), read with
// the program's own free-form reader, so that every layout the dialogue
// accepts is accepted here too.
#pragma once

#include <string>
#include <vector>

#include "report/least_squares.h"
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

// What a file whose values look like real and imaginary parts is told after
// a negative magnitude.
inline constexpr const char* kNegativeMagnitudeHint =
    "; a negative magnitude: if the values are real and imaginary parts, give the file an "
    "option line with RI (such as # GHz RI, a frequency first in every measurement)";

// When every angle of a set the file wrote lies within +-pi (and one is not
// 0), what a failed fit adds: the angles may be radians. Empty otherwise.
std::string radian_angles_hint(const MeasurementSet& set);

// A refusal of the input: exit status and one line for standard error
// (without the program name and without a line end).
// [[nodiscard]]: a refusal is never dropped on the way up.
struct [[nodiscard]] InputError {
  int status = 0;  // 0: no error
  std::string message;
};

// A refusal of the input with status 2 and the given message.
InputError refused(std::string message);
// A refusal with status 2 of what is wrong in the file shown: "shown, line N:
// what", or "shown: what" for a line of 0 (the file as a whole).
InputError refused(const std::string& shown, long line, const std::string& what);

// Reads every measurement of the file (path "-": standard input) until its
// end, as read_measurement_file reads it. A named file is read
// only when it is a regular file (checked without blocking). Fewer than four
// measurements, a value that is no number, a measurement cut short by the
// end of the file, a magnitude outside 0 <= mag < 1 or more than
// kMaxMeasurements measurements are refused with status 2; so is a file with
// an option line (a sweep: read_measurement_file reads it).
InputError read_measurements(const char* path, MeasurementSet& set);

}  // namespace nf::report
