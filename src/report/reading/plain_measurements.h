// The commonest measurement file read at the speed of its numbers: lines of
// three plain decimals and nothing else. The program's free-form reader
// reads such a file one measurement per line, each value the single nearest
// to the double nearest to its decimal; this scanner gives the same
// measurements (values and lines) by the reader's own conversion of a plain
// decimal, without the reader's unit, records and tokens. Any other file,
// and any the reader would refuse, it leaves to the reader.
#pragma once

#include <string_view>
#include <vector>

#include "report/reading/measurement_set.h"

namespace nf::report {

// The longest line the scanner takes, in bytes without its line end: well
// inside the reader's record.
inline constexpr std::size_t kPlainLineBytes = 100;

// The measurements of text when every line of it (ended by LF or CR LF; the
// last one may have no line end, and then no CR) holds three plain decimals (an optional
// sign, digits with at most one point) between blanks and tabs, at least
// four lines and at most kMaxMeasurements, each a passive source's magnitude
// (0 <= mag < 1), an angle and a noise figure in the program's numbers, and
// no line longer than kPlainLineBytes. False otherwise (out is then
// unspecified): the reader reads the file.
bool read_plain_measurements(std::string_view text, std::vector<Measurement>& out);

}  // namespace nf::report
