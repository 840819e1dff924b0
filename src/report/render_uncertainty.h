// The uncertainty part of a report in each output: lines of the table, the
// "uncertainty" member of the JSON fit, the Touchstone comment line.
#pragma once

#include <string>

#include "report/json_writer.h"
#include "report/report.h"

namespace nf::report {

// The table's lines after the fitted parameters (each ends in a line end).
std::string uncertainty_table(const Report& report);

// The key "uncertainty" and its object, in an object being written.
void uncertainty_json(JsonWriter& w, const Report& report, int indent);

// One "!" comment line (with its line end) of the standard uncertainties in
// the order of the noise-parameter line.
std::string uncertainty_touchstone_comment(const Report& report);

}  // namespace nf::report
