// The noise source's ENR table (--enr FILE): its excess noise ratio in dB
// (relative to 290 K: the hot source's available noise temperature is
// 290 K (1 + ENR)) against frequency, with an optional standard uncertainty.
//
// An option line "# <unit>" (Hz, kHz, MHz or GHz, any letter case) comes
// before the data; "!" starts a comment; each line is FREQ ENR_DB [U_DB],
// its numbers separated by blanks, tabs or commas, the frequencies strictly
// increasing. Between two frequencies the ENR (and U) is linear in dB
// against frequency; outside the table it is refused. Every refusal names
// the file and, where there is one, the line.
#pragma once

#include <string>
#include <vector>

#include "report/reading/measurements.h"
#include "report/vocabulary/frequency.h"

namespace nf::report {

struct EnrPoint {
  double freq_hz = 0.0;
  double enr_db = 0.0;
  bool has_u = false;
  double u_db = 0.0;
  long line = 0;
};

struct EnrTable {
  std::string path;
  FrequencyUnit unit = FrequencyUnit::ghz;
  std::vector<EnrPoint> points;  // in increasing frequency
  bool has_u = false;            // every line gives U_DB
};

// Reads the file (a regular file, line by line). Status 2 on refusal: no
// option line, a word on it that is no frequency unit, two units, a line of
// other than 2 or 3 numbers, a number that is not a finite decimal, a
// frequency not above zero or not above the one before, a negative U, some
// lines with U and others without, no data.
InputError read_enr_table(const std::string& path, EnrTable& table);

// The ENR (and its uncertainty, 0 without one) at freq_hz; a frequency
// outside the table is refused naming the file and the table's range.
InputError enr_at(const EnrTable& table, double freq_hz, double& enr_db, double& u_db);

}  // namespace nf::report
