// A measurement file of either layout (measurement_layout.h): one
// frequency without an option line, a sweep with one.
#pragma once

#include <string>
#include <vector>

#include "report/measurement_layout.h"
#include "report/measurements.h"

namespace nf::report {

// A measurement file as read: its layout (measurement_layout.h) and one
// measurement set per frequency, in increasing frequency; a file without an
// option line gives one set, its frequency not known.
struct MeasurementFile {
  MeasurementLayout layout;
  std::vector<MeasurementSet> frequencies;
};

// Reads a measurement file of either layout: comments and the option line are
// taken out first (scan_measurement_layout), the numbers are read with the
// program's free-form reader, a sweep's measurements are grouped by frequency
// (group_by_frequency). The refusals of read_measurements and those of the
// layout, each with status 2. The measurements of a sweep in the RI form are
// kept as magnitude and angle (degrees), the nearest singles.
InputError read_measurement_file(const char* path, MeasurementFile& file);
// The same, the file named shown in the messages (the name its reader
// was given, when path is another name of the same file).
InputError read_measurement_file(const char* path, const std::string& shown, MeasurementFile& file);

}  // namespace nf::report
