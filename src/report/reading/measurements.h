// The measurement file of noisefit-report: any number of measurements of
// three reals (magnitude, angle in degrees, noise figure in dB), read with
// the program's own free-form reader, so that every layout the dialogue
// accepts is accepted here too.
#pragma once

#include <string>
#include <vector>

#include "report/reading/measurement_set.h"
#include "report/vocabulary/input_error.h"
#include "report/vocabulary/source_point.h"
#include "services/complex.h"
#include "services/real.h"

namespace nf::report {

// What a file whose values look like real and imaginary parts is told after
// a negative magnitude.
inline constexpr const char* kNegativeMagnitudeHint =
    "; a negative magnitude: if the values are real and imaginary parts, give the file an "
    "option line with RI (such as # GHz RI, a frequency first in every measurement)";

// When every angle of a set the file wrote lies within +-pi (and one is not
// 0), what a failed fit adds: the angles may be radians. Empty otherwise.
std::string radian_angles_hint(const MeasurementSet& set);

// Reads every measurement of the file (path "-": standard input) until its
// end, as read_measurement_file reads it. A named file is read
// only when it is a regular file (checked without blocking). Fewer than four
// measurements, a value that is no number, a measurement cut short by the
// end of the file, a magnitude outside 0 <= mag < 1 or more than
// kMaxMeasurements measurements are refused with status 2; so is a file with
// an option line (a sweep: read_measurement_file reads it).
InputError read_measurements(const char* path, MeasurementSet& set);

}  // namespace nf::report
