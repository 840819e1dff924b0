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
#include "services/real.h"

namespace nf::report {

// The longest line the scanner takes, in bytes without its line end: well
// inside the reader's record.
inline constexpr std::size_t kPlainLineBytes = 100;

// A plain file's lines, given as they come: every line (ended by LF or CR
// LF; the last one may have no line end, and then no CR) three plain
// decimals (an optional sign, digits with at most one point) between blanks
// and tabs, each a passive source's magnitude (0 <= mag < 1), an angle and a
// noise figure in the program's numbers, no line longer than
// kPlainLineBytes, at least four lines and at most kMaxMeasurements. Once a
// line is not so, take and finish return false: the reader reads the file.
class PlainScanner {
 public:
  explicit PlainScanner(std::vector<Measurement>& out) : out_(out) { out_.clear(); }
  // Whole lines, each ended by LF (a long run of them scanned in pieces side
  // by side, each measurement the same as alone).
  bool take(std::string_view lines);
  // The end of the file: the bytes after the last LF (the last line, when
  // the file does not end with a line end).
  bool finish(std::string_view last);
  // Room for the measurements of a file of `of` bytes whose first `bytes`
  // were taken, lines as long as those (at most kMaxMeasurements).
  void expect(std::size_t bytes, std::size_t of);

 private:
  bool line(std::string_view bytes);

  std::vector<Measurement>& out_;
  long line_ = 0;
};

// A line (without its line end) of count plain decimals as the scanner takes
// them, between blanks and tabs, in the program's numbers as the free-form
// reader gives them; *first (when first is not null) the first one as
// written. False when the line is not so or a value is one the reader
// refuses.
bool plain_values(std::string_view line, int count, Real* values, std::string_view* first);

// The measurements of the whole text (PlainScanner); false when it is not
// plain (out is then unspecified).
bool read_plain_measurements(std::string_view text, std::vector<Measurement>& out);

}  // namespace nf::report
