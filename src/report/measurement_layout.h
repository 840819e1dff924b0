// The layout of a measurement file of noisefit-report: comments, the option
// line of a frequency sweep, and the grouping of a sweep's measurements by
// frequency.
//
// A "!" starts a comment anywhere in a line. A sweep's file names its layout
// on an option line before its first measurement,
//   # <unit> [MA|RI]
// with the unit Hz, kHz, MHz or GHz and the form of the source reflection:
// MA (the default) magnitude and angle in degrees, RI real and imaginary
// parts, all words in any letter case. With an option line each measurement
// is four numbers: frequency, the two numbers of Gamma_s and the noise
// figure in dB; without one, three (magnitude, angle, noise figure) at one
// frequency.
//
// Reading is split in two, so that the numbers still go through the
// program's free-form reader: scan_measurement_layout reads the option line
// and blanks comments and the option line out of the text (every line stays
// where it was, so line numbers stay true); group_by_frequency takes the
// measurements read from that text and groups them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/frequency.h"
#include "report/measurements.h"

namespace nf::report {

enum class GammaForm { magnitude_angle, real_imaginary };

struct MeasurementLayout {
  bool has_option_line = false;
  long option_line = 0;  // its line number, 0 when there is none
  FrequencyUnit unit = FrequencyUnit::ghz;
  GammaForm form = GammaForm::magnitude_angle;
  // The numbers per measurement: 4 with an option line, 3 without.
  int values_per_measurement() const { return has_option_line ? 4 : 3; }
};

// Reads the option line of text and returns in numbers the text with every
// comment (from "!" to the line end) and the option line removed; line ends
// (LF, CR LF) are kept, so line n of numbers is line n of the file; a UTF-8
// byte-order mark before the first line is left out. Text
// after a byte 26, where the reader stops, is left as it is. A line is the
// option line when its first character other than a blank or tab is "#".
// Refused with status 2 and a message naming the file (shown) and the line:
// an option line after the first measurement, a second option line, a word
// other than a unit or MA/RI, two units, two forms, DB, an option line
// without a unit.
InputError scan_measurement_layout(const std::string& shown, std::string_view text,
                                   MeasurementLayout& layout, std::string& numbers);

// One measurement of a sweep as read: the frequency in the file's unit, the
// two numbers of Gamma_s in the file's form, the noise figure in dB, the line
// holding its last number.
struct SweepRecord {
  double freq = 0.0;
  double gamma_1 = 0.0;  // magnitude or real part
  double gamma_2 = 0.0;  // angle (degrees) or imaginary part
  double nf_db = 0.0;
  long line = 0;
};

// The measurements of one frequency.
struct FrequencyGroup {
  double freq = 0.0;         // as in the file, in its unit
  double freq_hz = 0.0;      // the same in Hz
  std::vector<int> records;  // indices into the records, in file order
};

inline constexpr int kMinMeasurementsPerFrequency = 4;

// Groups the records by frequency value (equal numbers, wherever they are in
// the file) in increasing frequency. Refused with status 2 naming the file
// and, where there is one, the line: a frequency that is not finite or not
// above zero; a source reflection that is not one of a passive source
// (0 <= magnitude < 1 in MA, |re + j im| < 1 in RI); a frequency with fewer
// than four measurements (named, with its lines); no measurements at all.
InputError group_by_frequency(const std::string& shown, const MeasurementLayout& layout,
                              const std::vector<SweepRecord>& records,
                              std::vector<FrequencyGroup>& groups);

}  // namespace nf::report
