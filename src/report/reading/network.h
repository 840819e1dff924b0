// Two-port networks from Touchstone files (1.x and 2.0), the one reader of
// the format for every option that reads it: the S-parameters against
// frequency and, where the file has one, the noise block; their values
// between the file's frequencies; the passivity check.
//
// The reader is strict. The option line "# <unit> <parameter> <format> R <z0>"
// (words in any order and letter case, defaults GHz S MA R 50) must come
// before the data and name S-parameters on a 50 ohm reference: other
// references are refused, not renormalised, because the noise block's Rn
// and Gopt are given on the same reference. Comments start at "!". A
// frequency's record (9 numbers: frequency, then S11 S21 S12 S22 as two
// numbers each) starts on a line of its own with its frequency: a line of an
// odd count of numbers. Touchstone 1.x keeps a two-port record on one line;
// some writers continue it on the next lines, and those are read when each
// holds whole pairs (an even count) and the record ends at a line end after
// 9 numbers. Anything else is refused naming the line, so the 3-number lines
// of a one-port file, or a 3-port's or 4-port's records, never make two-port
// records. The noise block starts at the first record
// whose frequency is not above (less than or equal to) the last network
// frequency; its records are one line each: frequency, NFmin (dB), |Gopt|,
// angle of Gopt (degrees), Rn normalised to 50 ohm. Frequencies are strictly
// increasing within each part; every value is a finite decimal number (no
// nan, inf, hexadecimal, value beyond the range of a double or underflowing
// to 0); a control byte, a CR that is not part of a CR LF line end, and a
// line longer than 64 KiB (its line end and a UTF-8 byte-order mark before
// the first line not counted) are refused. Every refusal names the file and,
// where there is one, the line. A file is read line by line: its memory is
// the records kept, never the size of the file.
//
// A file whose first line other than comments is "[Version] 2.0" is read as
// Touchstone 2.0: the option line follows it, then [Number of Ports] 2,
// [Two-Port Data Order] 12_21 (S11 S12 S21 S22) or 21_12 (S11 S21 S12 S22),
// [Number of Frequencies] N, [Number of Noise Frequencies] M (with a noise
// block), [Reference] 50 50 (optional; its values may stand on the next
// line; other references are refused), then [Network Data] with N records at
// increasing frequencies, [Noise Data] with M noise records, and [End], after
// which only comments may follow. Keywords are read in any letter case; any
// other keyword ([Matrix Format], [Mixed-Mode Order], ...) is refused by
// name, as is a keyword in a file without [Version].
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/reading/input_files.h"
#include "report/reading/measurements.h"
#include "report/reading/option_words.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/noise_parameters.h"

namespace nf::report {

using Cplx = std::complex<double>;

// The one line limit of every file read (files.h), line end excluded.
inline constexpr std::size_t kMaxTouchstoneLine = kMaxLineBytes;
// A network is passive when the largest singular value of its S-matrix is at
// most 1 + kPassivityTolerance.
inline constexpr double kPassivityTolerance = 1e-6;

// The S-matrix of a two-port on the 50 ohm reference.
struct SMatrix {
  Cplx s11;
  Cplx s12;
  Cplx s21;
  Cplx s22;
};

struct NetworkPoint {
  double freq_hz = 0.0;
  SMatrix s;
  long line = 0;  // the line of the record
};

// The standard uncertainties of a noise record, as noisefit-report writes
// them in the comment line that follows it ("! standard uncertainties (...):
// NFmin 0.055 dB, |Gopt| 0.0105, angle 2.79 deg, Rn/50 0.0187").
struct NoiseUncertainty {
  double nfmin_db = 0.0;
  double gopt_mag = 0.0;
  double gopt_deg = 0.0;
  double rn_over_50 = 0.0;
};

struct NoisePoint {
  double freq_hz = 0.0;
  NoiseParameters noise;
  long line = 0;
  bool has_u = false;  // the comment line after the record gave them
  NoiseUncertainty u;
};

struct TwoPortFile {
  std::string path;     // as named in messages
  int version = 1;      // 1 (Touchstone 1.x) or 2 (a file that starts with [Version] 2.0)
  long noise_line = 0;  // where the noise block starts (2.0: the [Noise Data] line), 0 for none
  std::vector<NetworkPoint> network;
  std::vector<NoisePoint> noise;            // empty without a noise block
  FrequencyUnit unit = FrequencyUnit::ghz;  // the option line's frequency unit
};

// What --merge-s2p copies of the file it reads (read_two_port with text):
// its bytes through the line that ends its last network record (all of a
// 1.x file without a noise block), each line with the line end it had,
// without a 2.0 file's [Number of Noise Frequencies] line (the merge writes
// its own); where the [Network Data] line starts in them (2.0); whether a
// line ends in CR LF.
struct TwoPortText {
  std::string bytes;
  std::size_t network_keyword_at = 0;
  bool crlf = false;
};

// What a Touchstone option line sets: the frequency unit and the format of
// the value pairs.
struct TouchstoneOptions {
  FrequencyUnit unit = FrequencyUnit::ghz;
  PairFormat format = PairFormat::ma;
};

// The option line's words after "#" (text), each found in the one table of
// option words (option_words.h), at most one of each kind: S-parameters on
// a 50 ohm reference only. Refused (status 2) naming path and line. The
// Touchstone reader's, and the tuner calibration's.
InputError read_touchstone_options(const std::string& path, long line, std::string_view text,
                                   TouchstoneOptions& options);

// A value pair in its format: RI real and imaginary parts, MA magnitude and
// angle (degrees), DB 20 log10 of the magnitude and angle.
Cplx pair_value(PairFormat format, double first, double second);

// A finite decimal number: optional sign, digits with at most one point (at
// least one digit), optional exponent e/E with optional sign and digits,
// within the range of a double.
bool parse_finite_decimal(std::string_view text, double& value);

// Reads the text of a file named path (for the messages). Status 2 on
// refusal.
InputError parse_two_port(const std::string& path, std::string_view text, TwoPortFile& file);
// A name ending in .s1p, .s3p, ... (any letter case): the name of a file of
// another number of ports, refused (status 2) naming the file.
InputError two_port_name(const std::string& path);
// Reads the file at path: a name two_port_name takes, a regular file only,
// checked and opened without blocking and read line by line (read_lines).
// With text, also keeps what the merge copies (above); without, only the
// records.
InputError read_two_port(const std::string& path, TwoPortFile& file, TwoPortText* text = nullptr);

// Between two of a file's frequencies a value is interpolated in magnitude
// and phase: each magnitude linear in frequency, each phase linear from the
// lower neighbour's, turning the short way (by at most 180 degrees) to the
// upper's. Linear real and imaginary parts would cut the chord of a
// parameter that turns, as S21 of a long cable does: across 83 degrees its
// magnitude midway comes out 2.5 dB low. The interpolation is only as good
// as the file is dense for its phase: the largest step between the two
// neighbours is kept, and a step above kPhaseStepWarningDeg is warned.
inline constexpr double kPhaseStepWarningDeg = 30.0;
// A parameter below this magnitude at either neighbour has no phase that
// matters (interpolated either way it moves by at most twice this), and
// its step is not counted: a matched line's S11 of 1e-17 turns at random.
inline constexpr double kPhaseMagnitudeFloor = 1e-3;

// How a file's values at a frequency were taken.
struct Interpolation {
  bool between = false;  // interpolated; false: at one of the file's frequencies
  double low_hz = 0.0;   // the neighbours, when between
  double high_hz = 0.0;
  double phase_step_deg = 0.0;  // the largest phase step between them (short way)
  std::string parameter;        // whose: "S21", "Gopt"; empty when none counted
  bool warned() const;          // between, and the step above kPhaseStepWarningDeg
};

// The S-matrix at freq_hz: a file frequency gives its own values, a
// frequency between two is interpolated (above); how says which. A
// frequency outside the file's range (with one frequency in the file: any
// other frequency) is refused, naming the file and the frequency.
InputError s_at(const TwoPortFile& file, double freq_hz, SMatrix& s, Interpolation& how);
InputError s_at(const TwoPortFile& file, double freq_hz, SMatrix& s);

// The noise parameters at freq_hz from the noise block, between its
// frequencies NFmin linear in dB, Gopt in magnitude and phase (above), Rn
// linear in ohm. Refused as s_at does, and when the file has no noise
// block.
InputError noise_at(const TwoPortFile& file, double freq_hz, NoiseParameters& noise,
                    Interpolation& how);
InputError noise_at(const TwoPortFile& file, double freq_hz, NoiseParameters& noise);

double largest_singular_value(const SMatrix& s);

// Refuses (status 2) a file whose S-matrix at one of its frequencies has a
// singular value above 1 + kPassivityTolerance.
InputError check_passive(const TwoPortFile& file);
// The same for the S-matrix s interpolated from file at freq_hz (how). Magnitude
// and phase interpolation keeps a reciprocal network whose phases keep their
// relation (a lossless line's) passive, but not every passive pair of points
// gives passive values between them.
InputError check_passive_between(const TwoPortFile& file, double freq_hz, const SMatrix& s,
                                 const Interpolation& how);

// "1.5 GHz": a frequency as messages show it.
std::string frequency_text(double freq_hz);

}  // namespace nf::report
