// A measurement file of either layout (measurement_layout.h): one
// frequency without an option line, a sweep with one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/reading/measurement_layout.h"
#include "report/reading/measurement_set.h"
#include "report/vocabulary/input_error.h"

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
// Any name the system accepts is read ("-": standard input, to its end), by
// descriptor, as it comes: memory is bounded by the measurements kept, never
// by the size of the file or the length of a line. Messages name the file as
// shown: path as given, or "standard input".
InputError read_measurement_file(const char* path, MeasurementFile& file);

// The same for a file already open on descriptor (left open), named shown in
// messages: read only when it is a regular file.
InputError read_measurement_file(int descriptor, const std::string& shown, MeasurementFile& file);

// The whole text of a sweep file whose measurements are lines of four plain
// decimals (plain_values), among blank lines, comments and the option line,
// read into file as the reader reads it: the layout by the layout scanner,
// one measurement per line, each number as the reader converts a plain
// decimal, the frequency as written. False (file then unspecified) for any
// other text: a raw or U layout, a line of other numbers or forms, a byte
// 26, a refusal of the layout, of a measurement or of their grouping; the
// reader reads those, to its own words.
bool read_plain_sweep(std::string_view text, const std::string& shown, MeasurementFile& file);

}  // namespace nf::report
