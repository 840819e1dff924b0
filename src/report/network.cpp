// Touchstone two-port files: the reader, interpolation and the passivity
// check.
#include "report/network.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "report/files.h"
#include "report/numbers.h"
#include "report/text_words.h"

namespace nf::report {
namespace {

// Parses Touchstone version 1 text of a two-port into network and noise points in Hz and linear
// numbers, and answers for them at a given frequency. Words fill a record, a full record is
// converted by the option line's settings and appended, and a frequency that fails to rise marks
// the change from network to noise data. Parsing makes sure that both lists rise strictly in
// frequency; the lookups rely on this for their search and for the division in the interpolation.
// A file has to be parsed with status 0 before it is looked up or checked for passivity.
constexpr int kNetworkValues = 9;
constexpr int kNoiseValues = 5;

// The word in double quotes (built by appending: g++ 12 warns wrongly about
// "\"" + std::string(word)).
std::string quoted(std::string_view word) {
  std::string out(1, '"');
  out.append(word);
  out.push_back('"');
  return out;
}

std::string byte_text(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

enum class Format { ma, db, ri };

// Just the unit and the number format are kept. The kind of parameter and the reference resistance
// need no field, because read_options refuses all but S and 50 ohm. The defaults hold for a bare
// "#".
struct Options {
  FrequencyUnit unit = FrequencyUnit::ghz;
  Format format = Format::ma;
};

// The option line's words after "#".
InputError read_options(const std::string& path, int line, std::string_view text,
                        Options& options) {
  bool have_unit = false;
  bool have_parameter = false;
  bool have_format = false;
  bool have_reference = false;
  const std::vector<std::string_view> w = words(text, kBlanksTabs);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::string o = upper(w[i]);
    // Each branch below either points this at the flag of its setting or returns, so it is not
    // null when it is tested after the chain.
    bool* seen = nullptr;
    if (o == "HZ" || o == "KHZ" || o == "MHZ" || o == "GHZ") {
      seen = &have_unit;
      parse_frequency_unit(o, options.unit);
    } else if (o == "MA" || o == "DB" || o == "RI") {
      seen = &have_format;
      options.format = o == "MA" ? Format::ma : o == "DB" ? Format::db : Format::ri;
    } else if (o == "S") {
      seen = &have_parameter;
    } else if (o == "Y" || o == "Z" || o == "H" || o == "G") {
      return refused(path, line, "the file holds " + o + "-parameters; only S-parameters are read");
    } else if (o == "R") {
      seen = &have_reference;
      double reference = 0.0;
      if (i + 1 == w.size()) return refused(path, line, "no resistance after R on the option line");
      if (!parse_finite_decimal(w[i + 1], reference)) {
        return refused(path, line,
                       "the reference resistance " + quoted(w[i + 1]) + " is no number");
      }
      // The comparison is by value, so "50", "50.0" and "5e1" are all accepted.
      if (reference != kReferenceOhm) {
        return refused(path, line,
                       "the reference resistance is " + std::string(w[i + 1]) +
                           " ohm; only 50 ohm files are read (they are not renormalised)");
      }
      // R takes two words; this skips its number, which would otherwise be looked at as a word of
      // its own.
      ++i;
    } else {
      return refused(path, line, "option line word " + quoted(w[i]) + " not understood");
    }
    if (*seen) {
      return refused(path, line, "option line word " + quoted(w[i]) + " repeats a setting");
    }
    *seen = true;
  }
  return InputError{};
}

// Angles are in degrees. In dB form the first number is 20 log10 of the magnitude: -6.0206 and 90
// give 10^(-0.30103) = 0.5 at a right angle, about 0 + j0.5. The ma case leaves the switch for the
// return at the end.
Cplx complex_value(Format format, double first, double second) {
  switch (format) {
    case Format::ri:
      return Cplx(first, second);
    case Format::db:
      return std::polar(std::pow(10.0, first / 20.0), second * std::numbers::pi / 180.0);
    case Format::ma:
      break;
  }
  return std::polar(first, second * std::numbers::pi / 180.0);
}

// A record being gathered from its lines.
struct Record {
  // Sized for the longer kind of record; a noise record uses the first five places.
  double values[kNetworkValues] = {};
  double freq_hz = 0.0;  // the first value, the frequency, read exactly in Hz (decimal_hz)
  int count = 0;
  // Set with the record's first number, when its frequency decides which kind it is.
  int expected = 0;
  int line = 0;
};

// Expects a full record and tells its kind by expected. The point is appended as the last step, so
// a refused record leaves both lists as they were.
InputError finish_record(const std::string& path, const Options& options, const Record& r,
                         TwoPortFile& file) {
  const double freq = r.freq_hz;
  if (!std::isfinite(freq)) {
    return refused(path, r.line, "the frequency is beyond the range of a double");
  }
  // Zero is accepted: a network may start at direct current.
  if (freq < 0.0) return refused(path, r.line, "a negative frequency");
  if (r.expected == kNetworkValues) {
    NetworkPoint p;
    p.freq_hz = freq;
    p.line = r.line;
    p.s.s11 = complex_value(options.format, r.values[1], r.values[2]);
    // The file lists S21 before S12, so columns 3 and 4 belong to s21. Swapping these two lines
    // would exchange gain and reverse transmission.
    p.s.s21 = complex_value(options.format, r.values[3], r.values[4]);
    p.s.s12 = complex_value(options.format, r.values[5], r.values[6]);
    p.s.s22 = complex_value(options.format, r.values[7], r.values[8]);
    for (const Cplx v : {p.s.s11, p.s.s21, p.s.s12, p.s.s22}) {
      // Finite words can still overflow here: 7000 dB stands for 10^350, more than a double holds.
      if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) {
        return refused(path, r.line, "an S-parameter beyond the range of a double");
      }
    }
    file.network.push_back(p);
    return InputError{};
  }
  // Noise frequencies have to rise strictly, as the interpolation needs; the first point has none
  // before it to compare with.
  if (!file.noise.empty() && !(freq > file.noise.back().freq_hz)) {
    return refused(path, r.line,
                   "noise block frequency " + frequency_text(freq) + " not above the one before");
  }
  const double magnitude = r.values[2];
  if (!(magnitude >= 0.0 && magnitude < 1.0)) {
    return refused(path, r.line, "noise block |Gopt| " + shortest(magnitude) + " outside 0 to 1");
  }
  if (r.values[4] < 0.0) {
    return refused(path, r.line, "noise block Rn " + shortest(r.values[4]) + " below 0");
  }
  NoisePoint p;
  p.freq_hz = freq;
  p.line = r.line;
  // A noise figure is a power ratio, hence the division by 10 where the S-parameters divide by 20:
  // 3.0103 dB becomes a factor of 2.
  p.noise.fmin = std::pow(10.0, r.values[1] / 10.0);
  // Gopt is read as magnitude and degrees whatever format the option line names.
  p.noise.gopt = std::polar(magnitude, r.values[3] * std::numbers::pi / 180.0);
  // The file gives Rn relative to the reference resistance: 0.4 becomes 20 ohm.
  p.noise.rn_ohm = r.values[4] * kReferenceOhm;
  if (!std::isfinite(p.noise.fmin)) {
    return refused(path, r.line, "noise block NFmin beyond the range of a double");
  }
  file.noise.push_back(p);
  return InputError{};
}

// The neighbours of freq in a sorted list of frequencies: index i with
// f[i] <= freq <= f[i + 1] and the weight of f[i + 1]; false outside.
template <typename Point>
bool neighbours(const std::vector<Point>& points, double freq, std::size_t& i, double& t) {
  // The negated range also turns away a NaN frequency. Passing it means that some point is not
  // below freq, so the search that follows finds one.
  if (points.empty() || !(freq >= points.front().freq_hz && freq <= points.back().freq_hz)) {
    return false;
  }
  const auto above = std::lower_bound(points.begin(), points.end(), freq,
                                      [](const Point& p, double f) { return p.freq_hz < f; });
  const std::size_t at = static_cast<std::size_t>(above - points.begin());
  // A hit is settled here with weight 0. At the first point at is 0 and has no neighbour before
  // it, so the subtraction below must not be reached.
  if (same_frequency(above->freq_hz, freq)) {
    i = at;
    t = 0.0;
    return true;
  }
  i = at - 1;
  // With points at 1 and 2 GHz, 1.25 GHz gives i = 0 and t = 0.25. The divisor is above zero
  // because the frequencies rise strictly.
  t = (freq - points[i].freq_hz) / (points[at].freq_hz - points[i].freq_hz);
  return true;
}

template <typename Point>
InputError outside(const std::string& path, const std::vector<Point>& points, double freq,
                   const char* what) {
  // Needs at least one point: parsing refuses a file without network data, and noise_at tests the
  // noise list before it looks anything up.
  std::string range = points.size() == 1 ? "only " + frequency_text(points.front().freq_hz)
                                         : frequency_text(points.front().freq_hz) + " to " +
                                               frequency_text(points.back().freq_hz);
  return refused(
      path, 0,
      "the frequency " + frequency_text(freq) + " is outside the " + what + " (" + range + ")");
}

// Real and imaginary parts are interpolated separately, so the value moves along a straight line
// and not along an arc: halfway between 1 and j lies 0.5 + j0.5, of magnitude 0.707.
Cplx between(Cplx a, Cplx b, double t) {
  return Cplx(a.real() + t * (b.real() - a.real()), a.imag() + t * (b.imag() - a.imag()));
}

double between(double a, double b, double t) {
  return a + t * (b - a);
}

SMatrix between(const SMatrix& a, const SMatrix& b, double t) {
  SMatrix s;
  s.s11 = between(a.s11, b.s11, t);
  s.s12 = between(a.s12, b.s12, t);
  s.s21 = between(a.s21, b.s21, t);
  s.s22 = between(a.s22, b.s22, t);
  return s;
}

NoiseParameters between(const NoiseParameters& a, const NoiseParameters& b, double t) {
  NoiseParameters noise;
  // fmin is interpolated as a linear factor, not in dB: halfway between 1 and 2 is 1.5, about 1.76
  // dB, where the mean of the dB values would be about 1.51.
  noise.fmin = between(a.fmin, b.fmin, t);
  noise.rn_ohm = between(a.rn_ohm, b.rn_ohm, t);
  noise.gopt = between(a.gopt, b.gopt, t);
  return noise;
}

// The member value of points at freq: the point's own at one of their
// frequencies, else linear between its neighbours; refused outside them.
template <typename Point, typename Value>
InputError value_at(const std::string& path, const std::vector<Point>& points, Value Point::*value,
                    double freq, const char* what, Value& out) {
  std::size_t i = 0;
  double t = 0.0;
  if (!neighbours(points, freq, i, t)) return outside(path, points, freq, what);
  const Value& a = points[i].*value;
  // With weight 0 the next point is not touched; at the last point of the list there is none.
  out = t == 0.0 ? a : between(a, points[i + 1].*value, t);
  return InputError{};
}

}  // namespace

// Checks the spelling by hand before converting, since from_chars would also take words such as
// "inf" and "nan". "5.", ".5" and "-1e-3" pass; ".", "1e" and "1 2" do not. value is left alone
// when the result is false.
bool parse_finite_decimal(std::string_view text, double& value) {
  std::size_t at = 0;
  const std::size_t n = text.size();
  if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t mantissa = at;
  int digits = 0;
  while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < n && text[at] == '.') {
    ++at;
    while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < n && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
    int exponent_digits = 0;
    while (at < n && text[at] >= '0' && text[at] <= '9') ++at, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // The whole text has to be used up, so a number with anything behind it is refused.
  if (at != n) return false;
  // from_chars takes no "+" sign.
  const char* first = text.data() + mantissa;
  const char* last = text.data() + n;
  double magnitude = 0.0;
  const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
  // "1e400" is spelled correctly but fits no double, so the conversion itself has to be checked
  // too.
  if (result.ec != std::errc() || result.ptr != last || !std::isfinite(magnitude)) return false;
  // mantissa is above 0 just when a sign was skipped. For "-0.5" the conversion sees "0.5" and the
  // sign is put back here.
  value = mantissa > 0 && text[0] == '-' ? -magnitude : magnitude;
  return true;
}

std::string frequency_text(double freq_hz) {
  // Messages give frequencies in GHz whatever unit the file uses.
  return touchstone_frequency(freq_hz, FrequencyUnit::ghz) + " GHz";
}

// Goes through the text line by line, with record carried from one line to the next because a
// network record may be spread over several. On a refusal file keeps the points read up to then,
// so the caller has to look at the status first.
InputError parse_two_port(const std::string& path, std::string_view text, TwoPortFile& file) {
  file = TwoPortFile{};
  file.path = path;
  Options options;
  bool have_options = false;
  bool in_noise = false;
  Record record;
  int line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Measured without the line end but with the comment, which is cut off further down.
    if (line.size() > kMaxTouchstoneLine) {
      return refused(path, line_number,
                     "the line is longer than " + std::to_string(kMaxTouchstoneLine) + " bytes");
    }
    for (const char c : line) {
      const unsigned char byte = static_cast<unsigned char>(c);
      // Runs before the comment is cut, so a control byte inside a comment is refused as well.
      // Tabs pass, and so do bytes from 0x80 up.
      if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
        return refused(path, line_number, "control byte " + byte_text(byte));
      }
    }
    const std::size_t bang = line.find('!');
    if (bang != std::string_view::npos) line = line.substr(0, bang);
    const std::vector<std::string_view> w = words(line, kBlanksTabs);
    if (w.empty()) continue;
    if (w[0][0] == '[') {
      return refused(path, line_number,
                     "keyword " + std::string(w[0]) +
                         " of a later Touchstone version; only version 1 files are read");
    }
    if (w[0][0] == '#') {
      if (have_options) return refused(path, line_number, "a second option line");
      if (record.count > 0 || !file.network.empty()) {
        return refused(path, line_number, "the option line comes after the data");
      }
      have_options = true;
      const InputError error =
          read_options(path, line_number, line.substr(line.find('#') + 1), options);
      if (error.status != 0) return error;
      continue;
    }
    if (!have_options) return refused(path, line_number, "data before the option line (\"# ...\")");
    for (const std::string_view word : w) {
      double value = 0.0;
      if (!parse_finite_decimal(word, value)) {
        return refused(path, line_number, quoted(word) + " is not a finite decimal number");
      }
      if (record.count == 0) {
        // Records end at line ends, so this is the first number of its line.
        record.line = line_number;
        decimal_hz(word, options.unit, record.freq_hz);
        // A frequency equal to the last one also starts the noise block. After network points up
        // to 6 GHz, a record beginning with 1 GHz is noise, and from then on in_noise stays set to
        // the end of the text.
        if (!in_noise && !file.network.empty() && !(record.freq_hz > file.network.back().freq_hz)) {
          in_noise = true;
        }
        record.expected = in_noise ? kNoiseValues : kNetworkValues;
      }
      // Tested before the number is stored, which keeps the index below the size of values: a
      // tenth number is refused, not written behind the array.
      if (record.count == record.expected) {
        return refused(path, line_number,
                       std::string(in_noise ? "a noise record holds 5 numbers"
                                            : "a two-port record holds 9 numbers") +
                           ", this one more (it starts at line " + std::to_string(record.line) +
                           (in_noise && record.line == line_number
                                ? "; a frequency not above the last network frequency starts "
                                  "the noise block)"
                                : ")"));
      }
      record.values[record.count++] = value;
    }
    // Looked at only when the line is over, so two records cannot share a line, while a network
    // record of 3 + 2 + 2 + 2 numbers on four lines is complete after the fourth.
    if (record.count == record.expected) {
      const InputError error = finish_record(path, options, record, file);
      if (error.status != 0) return error;
      record = Record{};
    } else if (in_noise) {
      return refused(
          path, line_number,
          "a noise record holds 5 numbers on one line, this one " + std::to_string(record.count));
    }
  }
  // What is left over here can only be a network record; a short noise record was refused at the
  // end of its line.
  if (record.count > 0) {
    return refused(path, record.line,
                   "the file ends within a record of " + std::to_string(record.count) +
                       " numbers; a two-port record holds 9");
  }
  // Comes before the test for network data, so an empty text is reported as lacking an option
  // line.
  if (!have_options) return refused(path, 0, "no option line (\"# ...\"): not a Touchstone file");
  if (file.network.empty()) return refused(path, 0, "no network data");
  file.unit = options.unit;
  return InputError{};
}

// The reader of lines and the parser each have a limit; were they different, a line that one
// accepts could be refused by the other.
static_assert(kMaxTouchstoneLine == kMaxLineBytes, "read_two_port reads lines by read_lines");

InputError read_two_port(const std::string& path, TwoPortFile& file) {
  // Read as every input of the program is: a regular file only, opened
  // without blocking, in lines of at most kMaxTouchstoneLine bytes.
  std::string text;
  const InputError error = read_lines(path, path, [&text](std::string_view line, long, bool ended) {
    text.append(line);
    // A last line without a line end is passed on without one, so the parser sees the same lines
    // as the file has.
    if (ended) text.push_back('\n');
    return InputError{};
  });
  if (error.status != 0) return error;
  return parse_two_port(path, text, file);
}

InputError s_at(const TwoPortFile& file, double freq_hz, SMatrix& s) {
  return value_at(file.path, file.network, &NetworkPoint::s, freq_hz, "network data", s);
}

InputError noise_at(const TwoPortFile& file, double freq_hz, NoiseParameters& noise) {
  // Besides giving a clearer message, this keeps an empty list away from the range message, which
  // takes the first and last point.
  if (file.noise.empty()) return refused(file.path, 0, "no noise block (noise parameters)");
  return value_at(file.path, file.noise, &NoisePoint::noise, freq_hz, "noise block", noise);
}

// For a matrix with 0.6 and 0.8 on the diagonal and zeros elsewhere, sum is 1 and product 0.2304.
// The discriminant is 1 - 0.9216 = 0.0784, its root 0.28, and the result sqrt(0.64) = 0.8.
double largest_singular_value(const SMatrix& s) {
  // The eigenvalues of S^H S are the squared singular values: their sum is
  // the squared Frobenius norm, their product |det S|^2.
  const double sum = std::norm(s.s11) + std::norm(s.s12) + std::norm(s.s21) + std::norm(s.s22);
  const double product = std::norm(s.s11 * s.s22 - s.s12 * s.s21);
  // When both singular values are equal the difference is zero in theory, and rounding can push it
  // slightly below; the bound keeps the square root from giving NaN.
  const double discriminant = std::fmax(sum * sum - 4.0 * product, 0.0);
  return std::sqrt(0.5 * (sum + std::sqrt(discriminant)));
}

// Testing the file's own points covers the interpolated ones too. The largest singular value is a
// norm, so a weighted mean of two matrices cannot exceed the larger of their values.
InputError check_passive(const TwoPortFile& file) {
  for (const NetworkPoint& p : file.network) {
    const double sigma = largest_singular_value(p.s);
    // A lossless network lies at exactly 1, and the rounded decimals of a file can carry it
    // slightly above, hence the tolerance. The negated form refuses NaN as well.
    if (!(sigma <= 1.0 + kPassivityTolerance)) {
      return refused(file.path, p.line,
                     "the network is not passive at " + frequency_text(p.freq_hz) +
                         ": the largest singular value of S is " + shortest(sigma) +
                         ", above 1 + " + shortest(kPassivityTolerance));
    }
  }
  return InputError{};
}

}  // namespace nf::report
