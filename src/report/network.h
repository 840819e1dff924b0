// Two-port networks from Touchstone 1.x files: the S-parameters against
// frequency and, where the file has one, the noise block; their values
// between the file's frequencies; the passivity check.
//
// The reader is strict. The option line "# <unit> <parameter> <format> R <z0>"
// (words in any order and letter case, defaults GHz S MA R 50) must come
// before the data and name S-parameters on a 50 ohm reference: other
// references are refused, not renormalised, because the noise block's Rn
// and Gopt are given on the same reference. Comments start at "!". A
// frequency's record (9 numbers: frequency, then S11 S21 S12 S22 as two
// numbers each) starts on a line of its own and may continue over further
// lines, ending at a line end. The noise block starts at the first record
// whose frequency is not above the last network frequency; its records are
// one line each: frequency, NFmin (dB), |Gopt|, angle of Gopt (degrees), Rn
// normalised to 50 ohm. Frequencies are strictly increasing within each
// part; every value is a finite decimal number (no nan, inf, hexadecimal, or
// value beyond the range of a double); a control byte, a CR that is not part
// of a CR LF line end, and a line longer than 64 KiB are refused. Every
// refusal names the file and, where there is one, the line.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/frequency.h"
#include "report/measurements.h"

namespace nf::report {

using Cplx = std::complex<double>;

inline constexpr std::size_t kMaxTouchstoneLine = 65536;  // bytes, line end excluded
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

// Noise parameters of a two-port on the 50 ohm reference.
struct NoiseParameters {
  double fmin = 1.0;    // minimum noise factor (linear, not dB)
  double rn_ohm = 0.0;  // noise resistance
  Cplx gopt;            // optimum source reflection
};

struct NetworkPoint {
  double freq_hz = 0.0;
  SMatrix s;
  int line = 0;  // the line where the record starts
};

struct NoisePoint {
  double freq_hz = 0.0;
  NoiseParameters noise;
  int line = 0;
};

struct TwoPortFile {
  std::string path;  // as named in messages
  std::vector<NetworkPoint> network;
  std::vector<NoisePoint> noise;            // empty without a noise block
  FrequencyUnit unit = FrequencyUnit::ghz;  // the option line's frequency unit
};

// A finite decimal number: optional sign, digits with at most one point (at
// least one digit), optional exponent e/E with optional sign and digits,
// within the range of a double.
bool parse_finite_decimal(std::string_view text, double& value);

// Reads the text of a file named path (for the messages). Status 2 on
// refusal.
InputError parse_two_port(const std::string& path, std::string_view text, TwoPortFile& file);
// Reads the file at path: a regular file only, checked and opened without
// blocking (read_lines).
InputError read_two_port(const std::string& path, TwoPortFile& file);

// The S-matrix at freq_hz, linear in the real and imaginary parts of each
// S-parameter between the neighbouring file frequencies (a file frequency
// gives its own values). A frequency outside the file's range (with one
// frequency in the file: any other frequency) is refused, naming the file
// and the frequency.
InputError s_at(const TwoPortFile& file, double freq_hz, SMatrix& s);

// The noise parameters at freq_hz from the noise block, each linear in
// frequency between the neighbours: the minimum noise factor as a linear
// factor (exact for Fmin - 1 proportional to frequency), Gopt in its real
// and imaginary parts, Rn in ohm. Refused as s_at does, and when the file
// has no noise block.
InputError noise_at(const TwoPortFile& file, double freq_hz, NoiseParameters& noise);

double largest_singular_value(const SMatrix& s);

// Refuses (status 2) a file whose S-matrix at one of its frequencies has a
// singular value above 1 + kPassivityTolerance. The set of matrices with
// singular values at most 1 is convex, so the values s_at interpolates
// between passive points are passive as well.
InputError check_passive(const TwoPortFile& file);

// "1.5 GHz": a frequency as messages show it.
std::string frequency_text(double freq_hz);

}  // namespace nf::report
