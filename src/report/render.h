// The outputs of noisefit-report: the table, JSON, the Touchstone noise
// line, the merged two-port file and the Smith chart.
#pragma once

#include <string>

#include "report/measurements.h"
#include "report/report.h"

namespace nf::report {

struct ReportInput {
  const char* file_shown;  // the file as named in the output
  const MeasurementSet* set;
  const Report* report;
};

std::string render_table(const ReportInput& input);
std::string render_json(const ReportInput& input);

// The Touchstone 1.1 noise-parameter line: frequency, NFmin (dB), |GAopt|,
// angle of GAopt (degrees), Rn normalised to 50 ohm (the gradient r), with a
// line end.
std::string touchstone_noise_line(const Report& report, double freq);

// IN's text up to its network data's end with the noise block after it. IN
// is read line by line (a regular file; lines of at most kMaxLineBytes).
// Refuses (status 2) an IN that is not a Touchstone 1.1 two-port file of S
// parameters on 50 ohm (one option line, with at most one frequency unit,
// one parameter type, one format and one reference; network data of finite
// decimal numbers at strictly increasing frequencies, no control byte), one
// that already holds noise data, and a frequency not below its last
// network-data frequency (a reader would take the noise line for network
// data).
InputError merge_s2p(const std::string& in_path, double freq, const ReportInput& input,
                     std::string& merged);

std::string render_svg(const ReportInput& input);

}  // namespace nf::report
