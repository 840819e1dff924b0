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
// program's free-form reader: a LayoutScanner takes the file's bytes as they
// come, reads the option line and leaves comments and the option line out of
// the text the reader sees (every line stays where it was, so line numbers
// stay true); group_by_frequency takes the measurements read from that text
// and groups them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/reading/input_files.h"
#include "report/reading/measurement_set.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

enum class GammaForm { magnitude_angle, real_imaginary };

// What a bench measures in place of noise figures, named on the option line:
// "Y" (FREQ STATE Y_DB per measurement) or "HOTCOLD" with DBM (the default)
// or W (FREQ STATE P_HOT P_COLD); STATE is a tuner state of --tuner.
enum class RawKind { none, y_factor, hot_cold };

struct MeasurementLayout {
  bool has_option_line = false;
  long option_line = 0;  // its line number, 0 when there is none
  FrequencyUnit unit = FrequencyUnit::ghz;
  GammaForm form = GammaForm::magnitude_angle;
  RawKind raw = RawKind::none;
  bool powers_in_watts = false;  // HOTCOLD W
  // U: each measurement of a noise-figure layout has a fifth number, its
  // standard uncertainty in dB.
  bool has_u = false;
  // The numbers per measurement: 4 with an option line, 3 without; a raw
  // layout's 3 (Y) or 4 (HOTCOLD).
  int values_per_measurement() const {
    if (raw == RawKind::y_factor) return 3;
    if (has_u) return 5;
    return has_option_line ? 4 : 3;
  }
};

// The longest option line, in bytes without its line end.
inline constexpr std::size_t kMaxOptionLineBytes = kMaxLineBytes;  // the one line limit (files.h)

// The layout pass over a file's bytes as they come, in memory bounded
// whatever the length of a line or of the file: take() is given the bytes in
// pieces of any size and appends what the reader is to see (the rules of
// scan_measurement_layout; a UTF-8 byte-order mark at the start left out) to
// numbers. A refusal (those of
// scan_measurement_layout, and an option line longer than
// kMaxOptionLineBytes) stops it: take() and finish() then return false and
// error() holds it. The layout is known for certain once the first number
// has been passed on, or at the end.
class LayoutScanner {
 public:
  explicit LayoutScanner(std::string shown) : shown_(std::move(shown)) {}
  bool take(std::string_view bytes, std::string& numbers);
  // The end of the file: a last line without a line end is judged.
  bool finish(std::string& numbers);
  const MeasurementLayout& layout() const { return layout_; }
  const InputError& error() const { return error_; }
  // The line (1 = first) the next byte belongs to.
  long line() const { return line_; }

 private:
  enum class State : unsigned char { line_start, data, comment, option, option_comment, passed };
  void refuse(InputError error);
  void end_option_line();
  void flush_blanks(std::string& numbers);
  // The phases of take, byte by byte: a byte-order mark at the start, a run
  // of ordinary bytes, the byte after a CR, a line's end, a byte within a
  // line.
  enum class Step : unsigned char { go_on, consumed, stop };
  Step take_mark(char c, std::string& numbers);
  std::size_t take_run(std::string_view rest, std::string& numbers);
  Step take_after_cr(char c, std::string& numbers);
  bool end_line(std::string& numbers, std::string_view line_end);  // false: refused
  void take_at_line_start(char c, std::string& numbers);
  void take_in_line(char c, std::string& numbers);

  std::string shown_;
  MeasurementLayout layout_;
  InputError error_;
  State state_ = State::line_start;
  bool seen_number_ = false;
  bool pending_cr_ = false;  // a CR that ends the line if a line feed follows
  std::string blanks_;       // the blanks and tabs that began the line
  std::string option_;       // the option line's words so far
  long line_ = 1;
  // The bytes of a UTF-8 byte-order mark matched at the start of the file
  // (left out), and whether the start is past.
  std::size_t mark_matched_ = 0;
  bool past_mark_ = false;
};

// Reads the option line of text and returns in numbers the text with every
// comment (from "!" to the line end) and the option line removed; line ends
// (LF, CR LF) are kept, so line n of numbers is line n of the file; a UTF-8
// byte-order mark before the first line is left out. Text
// after a byte 26, where the reader stops, is left as it is. A line is the
// option line when its first character other than a blank or tab is "#".
// Refused with status 2 and a message naming the file (shown) and the line:
// an option line after the first measurement, a second option line, a word
// other than a unit, MA/RI, Y, HOTCOLD, DBM or W, two units, two forms, DB,
// an option line without a unit, Y and HOTCOLD together or with MA/RI, DBM
// or W without HOTCOLD, both DBM and W.
InputError scan_measurement_layout(const std::string& shown, std::string_view text,
                                   MeasurementLayout& layout, std::string& numbers);

// One measurement of a sweep as read: the frequency in the file's unit as
// the decimal number written, the two numbers of Gamma_s in the file's form,
// the noise figure in dB, the line holding its last number. A raw layout's
// record holds only its frequency and line (its reading is kept apart).
struct SweepRecord {
  std::string freq;
  double gamma_1 = 0.0;  // magnitude or real part
  double gamma_2 = 0.0;  // angle (degrees) or imaginary part
  double nf_db = 0.0;
  long line = 0;
};

// The measurements of one frequency.
struct FrequencyGroup {
  double freq_hz = 0.0;      // the frequency in Hz (decimal_hz of the decimal written)
  std::vector<int> records;  // indices into the records, in file order
};

inline constexpr int kMinMeasurementsPerFrequency = 4;

// Groups the records by frequency value (the same frequency, wherever it is
// in the file and however written: 2.4, 2.40 and 24e-1 are one) in
// increasing frequency. Refused with status 2 naming the file
// and, where there is one, the line: a frequency that is not finite or not
// above zero; a source reflection that is not one of a passive source
// (0 <= magnitude < 1 in MA, |re + j im| < 1 in RI; not for a raw layout); a frequency with fewer
// than four measurements (named, with its lines); no measurements at all.
InputError group_by_frequency(const std::string& shown, const MeasurementLayout& layout,
                              const std::vector<SweepRecord>& records,
                              std::vector<FrequencyGroup>& groups);

}  // namespace nf::report
