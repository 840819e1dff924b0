// The measurement file of noisefit-report: any number of measurements of
// three reals (magnitude, angle in degrees, noise figure in dB), read with
// the program's own free-form reader, so that every layout the dialogue
// accepts is accepted here too.
#pragma once

#include <string>
#include <vector>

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

// The measurements of one file (of one device at one frequency).
struct MeasurementSet {
  std::vector<Measurement> items;
};

// A refusal of the input: exit status and one line for standard error
// (without the program name and without a line end).
struct InputError {
  int status = 0;  // 0: no error
  std::string message;
};

// Reads every measurement of the file (path "-": standard input) until its
// end. The I/O layer must have been started (start_io). A named file is read
// only when it is a regular file (checked without blocking). Fewer than four
// measurements, a value that is no number, a measurement cut short by the
// end of the file, a magnitude outside 0 <= mag < 1 or more than
// kMaxMeasurements measurements are refused with status 2.
InputError read_measurements(const char* path, MeasurementSet& set);

}  // namespace nf::report
