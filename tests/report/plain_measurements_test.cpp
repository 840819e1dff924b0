// The plain-line scanner against the free-form reader: random measurement
// files in every number form a file may hold (signs, leading zeros, no
// integer or no fraction digits, long mantissas, exponents, the minus-sign
// exponent, values near the single range's ends and subnormal, bad
// magnitudes, tabs, CR LF, blank lines, a value too many or too few) read
// as they are (the scanner where it takes the file) and with a comment at
// the end of the last line (which the scanner leaves to the reader, the
// lines the same):
// the same measurements to the bit and the same refusals.
#include "report/reading/plain_measurements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "report/reading/measurement_file.h"
#include "report/reading/measurements.h"
#include "services/real_double.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

using nf::testing::TempDir;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 17;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + below(10));
    return s;
  }

 private:
  std::uint64_t state_;
};

// The forms of a number (mag: of a magnitude, mostly in [0, 1)).
std::string number(Random& r, bool mag, bool plain) {
  static const char* const kSpecial[] = {"340282346638528859811704183484516925440",
                                         "3.4028235e38",
                                         "3.4028236e38",
                                         "1.17549435e-38",
                                         "0.0000000000000000000000000000000000000014",
                                         "1.4e-45",
                                         "7e-46",
                                         "0.00000000000000000000000001",
                                         "123456789012345678",
                                         "12345678901234567890123",
                                         "0.99999997",
                                         "0.99999999",
                                         "1.0",
                                         "-0.0",
                                         "1.5-3",
                                         "2.5D-1",
                                         "1e5",
                                         "+.5",
                                         "-.",
                                         ".",
                                         "5.",
                                         "0",
                                         "00000.000",
                                         "1.2.3",
                                         "0x10",
                                         "1,5",
                                         "nan"};
  const int form = plain ? 6 + r.below(79) : r.below(100);
  if (form < 6) return kSpecial[r.below(static_cast<int>(sizeof kSpecial / sizeof *kSpecial))];
  std::string sign = r.below(8) == 0 ? "+" : (!mag && r.below(3) == 0) ? "-" : "";
  if (mag && r.below(plain ? 400 : 40) == 0) sign = "-";
  if (form < 50) {  // the usual fixed point
    return sign + (mag ? "0" : std::to_string(r.below(400))) + "." + r.digits(1 + r.below(5));
  }
  if (form < 70) {  // leading zeros, no integer or no fraction digits
    const std::string whole =
        std::string(static_cast<std::size_t>(r.below(4)), '0') + (mag ? "" : r.digits(r.below(3)));
    const int fraction = r.below(7);
    if (whole.empty() && fraction == 0) return sign + "0.";
    return sign + whole + "." + r.digits(fraction);
  }
  if (form < 85) {  // long mantissas: up to 26 digits (plain: 17)
    const std::string text =
        (mag ? "0." : r.digits(1 + r.below(3)) + ".") + r.digits(r.below(plain ? 15 : 24));
    return sign + text;
  }
  // Exponents, E or D, either case, signed or not.
  const char* letters = "EeDd";
  const std::string exponent =
      std::string(1, letters[r.below(4)]) + (r.below(2) ? "-" : "") + std::to_string(r.below(50));
  return sign + (mag ? "0." : r.digits(1 + r.below(2)) + ".") + r.digits(1 + r.below(6)) + exponent;
}

// plain: lines of three plain decimals only (what the scanner takes, but
// for a value it leaves to the reader now and then).
std::string measurement_text(Random& r, bool plain) {
  std::string text;
  const int lines = (plain ? 4 : 3) + r.below(10);
  const bool crlf = r.below(4) == 0;
  for (int i = 0; i < lines; ++i) {
    const int shape = plain ? 59 : r.below(60);
    if (shape == 0) {
      text += crlf ? "\r\n" : "\n";  // a blank line
      continue;
    }
    const int values = shape == 1 ? 2 : shape == 2 ? 4 : 3;
    std::string line = r.below(5) == 0 ? " \t " : "";
    for (int v = 0; v < values; ++v) {
      if (v > 0)
        line += r.below(6) == 0 ? "\t" : std::string(static_cast<std::size_t>(1 + r.below(3)), ' ');
      line += number(r, v == 0, plain);
    }
    if (r.below(6) == 0) line += "  ";
    text += line;
    if (i + 1 < lines || r.below(3) != 0) text += crlf ? "\r\n" : "\n";
  }
  return text;
}

// text with a comment at the end of its last line (before its line end):
// the reader sees the same lines, the scanner leaves the file to it.
std::string with_comment(std::string text) {
  std::size_t at = text.size();
  if (at > 0 && text[at - 1] == '\n') --at;
  if (at > 0 && text[at - 1] == '\r' && at < text.size()) --at;
  text.insert(at, " ! read by the reader");
  return text;
}

bool same_real(Real a, Real b) {
  const double x = real_to_double(a);
  const double y = real_to_double(b);
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// The program's reading of text beside the reader's (the text with a
// comment at the end of its last line): the same status, message (naming
// the file), measurements to the bit and lines. Returns the program's.
InputError expect_read_as_the_reader(const TempDir& dir, const std::string& text,
                                     const std::string& shown, MeasurementSet& as_is) {
  dir.write_file("plain.dat", text);
  dir.write_file("commented.dat", with_comment(text));
  MeasurementSet by_reader;
  const InputError a = read_measurements((dir.path() + "/plain.dat").c_str(), as_is);
  const InputError b = read_measurements((dir.path() + "/commented.dat").c_str(), by_reader);
  EXPECT_EQ(a.status, b.status) << shown;
  std::string expected = b.message;
  const std::size_t named = expected.find("commented.dat");
  if (named != std::string::npos) expected.replace(named, 13, "plain.dat");
  EXPECT_EQ(a.message, expected) << shown;
  EXPECT_EQ(as_is.items.size(), by_reader.items.size()) << shown;
  for (std::size_t i = 0; i < std::min(as_is.items.size(), by_reader.items.size()); ++i) {
    const Measurement& x = as_is.items[i];
    const Measurement& y = by_reader.items[i];
    if (!same_real(x.mag, y.mag) || !same_real(x.ang, y.ang) || !same_real(x.Nfdb, y.Nfdb) ||
        x.line != y.line) {
      ADD_FAILURE() << shown << "\nmeasurement " << i << " differs";
      break;
    }
  }
  return a;
}

TEST(PlainMeasurements, ReadAsTheFreeFormReaderReadsThem) {
  TempDir dir;
  Random r(20261226);
  int scanned = 0;
  int left_to_reader = 0;
  int refused = 0;
  constexpr int kFiles = 3000;
  for (int k = 0; k < kFiles; ++k) {
    const std::string text = measurement_text(r, k % 2 == 0);
    std::vector<Measurement> plain;
    const bool took = read_plain_measurements(text, plain);
    if (took) {
      ++scanned;
    } else {
      ++left_to_reader;
    }
    MeasurementSet as_is;
    const InputError a = expect_read_as_the_reader(dir, text, text, as_is);
    ASSERT_FALSE(HasFailure());
    refused += static_cast<int>(static_cast<bool>(a));
    if (took) {
      // Where the scanner takes the file, the program reads it so.
      ASSERT_FALSE(a) << text;
      ASSERT_EQ(plain.size(), as_is.items.size()) << text;
      for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_TRUE(same_real(plain[i].Nfdb, as_is.items[i].Nfdb)) << text;
      }
    }
  }
  // Both ways were taken often, and the reader refused some files.
  EXPECT_GT(scanned, kFiles / 5);
  EXPECT_GT(left_to_reader, kFiles / 5);
  EXPECT_GT(refused, kFiles / 20);
  std::printf("  %d files: %d scanned, %d left to the reader, %d refused\n", kFiles, scanned,
              left_to_reader, refused);
}

// Files long enough to be scanned in pieces side by side, as they are and
// with one line the scanner does not take (read by the reader then, or
// refused) at the start, at the end and in between: the program reads them
// as the reader does, to the bit, with the same lines and refusals.
TEST(PlainMeasurements, LongFilesReadInPiecesAsTheReaderReadsThem) {
  TempDir dir;
  Random r(7001);
  constexpr int kLines = 6000;  // about 100 KiB: several pieces of one block
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) {
    char mag[16];
    std::snprintf(mag, sizeof mag, "%.4f", static_cast<double>(r.below(9999)) / 10000.0);
    lines.push_back(std::string(mag) + (r.below(9) == 0 ? "\t" : " ") + number(r, false, true) +
                    " " + number(r, false, true));
  }
  const struct {
    int at;
    const char* line;
  } spoils[] = {{-1, ""},
                {0, "0.5,10 1.5"},
                {2999, "0.5 10 1.5e0"},
                {3001, "1.5 10 1.5"},
                {4444, "0.5 10"},
                {kLines - 1, "0.5 10 1.5 ! last"}};
  for (const auto& spoil : spoils) {
    std::vector<std::string> these = lines;
    if (spoil.at >= 0) these[static_cast<std::size_t>(spoil.at)] = spoil.line;
    std::string text;
    for (const std::string& line : these) text += line + "\n";
    const std::string shown = spoil.at < 0 ? "plain" : spoil.line;
    MeasurementSet as_is;
    const InputError a = expect_read_as_the_reader(dir, text, shown, as_is);
    std::vector<Measurement> plain;
    EXPECT_EQ(read_plain_measurements(text, plain), spoil.at < 0) << shown;
    if (spoil.at < 0) {
      ASSERT_FALSE(a);
      ASSERT_EQ(as_is.items.size(), static_cast<std::size_t>(kLines));
    }
  }
}

// A random sweep file: an option line among comments and blank lines, then
// frequencies of 4 to 8 measurements, four plain decimals per line (a
// frequency now and then written otherwise for the same value), comments
// at the ends of lines, tabs, CR LF; now and then a layout or a line the
// plain sweep reader leaves to the reader (a U or DB option line, three or
// five numbers on a line, an exponent). forced: the same file with the last
// noise figure written with an exponent (the same value), which only the
// reader reads.
void sweep_text(Random& r, std::string& text, std::string& forced) {
  static const char* const kOptions[] = {"# GHz MA",       "# ghz",      "#MHz RI",
                                         "  # Hz ma ! hz", "# kHz",      "\t# GHZ ri",
                                         "# GHz",          "# MHz MA U", "# GHz DB"};
  static const char* const kFrequencies[][2] = {{"1.5", "1.50"}, {"2", "+2."}, {"10.25", "10.250"},
                                                {"0.9", ".9"},   {"7", "007"}, {"3.125", "3.125"}};
  const bool crlf = r.below(5) == 0;
  const std::string end = crlf ? "\r\n" : "\n";
  const int option = r.below(40) == 0 ? 7 + r.below(2) : r.below(7);
  const bool ri = option == 2 || option == 5;
  std::vector<std::string> lines;
  for (int k = r.below(3); k > 0; --k) lines.push_back(r.below(2) ? "! a comment" : "");
  lines.push_back(kOptions[option]);
  const int frequencies = 1 + r.below(5);
  const int first = r.below(6);
  std::size_t last_nf_at = 0;
  std::size_t last_line = 0;
  for (int f = 0; f < frequencies; ++f) {
    const auto& freq = kFrequencies[static_cast<std::size_t>((first + f) % 6)];
    const int count = 4 + r.below(5);
    for (int i = 0; i < count; ++i) {
      if (r.below(12) == 0) lines.push_back(r.below(2) ? "" : "  ! between");
      const auto sep = [&r] {
        return r.below(6) == 0 ? std::string("\t")
                               : std::string(static_cast<std::size_t>(1 + r.below(2)), ' ');
      };
      std::string line = (r.below(8) == 0 ? freq[1] : freq[0]) + sep();
      if (ri) {
        // Parts below 0.7: |Gamma_s| < 1.
        const auto part = [&r] {
          return (r.below(2) ? "-0." : "0.") + std::to_string(r.below(7)) + r.digits(r.below(3));
        };
        line += part() + sep() + part();
      } else {
        line += number(r, true, true) + sep() + number(r, false, true);
      }
      const int shape = r.below(400);
      if (shape == 0) {
        line += sep() + "1.5";  // five numbers
      } else if (shape != 1) {  // shape 1: three numbers
        line += sep();
        if (shape == 2) {
          line += "1.25e0";
        } else {
          last_nf_at = line.size();
          last_line = lines.size();
          line += number(r, false, true);
        }
      }
      if (r.below(7) == 0) line += " ! note";
      lines.push_back(line);
    }
  }
  text.clear();
  forced.clear();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string line = lines[k];
    text += line + end;
    if (k == last_line && last_nf_at > 0) {
      const std::size_t stop = line.find_first_of(" \t!", last_nf_at);
      line.insert(stop == std::string::npos ? line.size() : stop, "E0");
    }
    forced += line + end;
  }
}

TEST(PlainMeasurements, SweepsReadAsTheReaderReadsThem) {
  TempDir dir;
  Random r(20261227);
  int taken = 0;
  int refused = 0;
  constexpr int kFiles = 1500;
  std::string text;
  std::string forced;
  for (int k = 0; k < kFiles; ++k) {
    sweep_text(r, text, forced);
    MeasurementFile plain;
    if (read_plain_sweep(text, "sweep.dat", plain)) ++taken;
    dir.write_file("sweep.dat", text);
    dir.write_file("forced.dat", forced);
    MeasurementFile as_is;
    MeasurementFile by_reader;
    const InputError a = read_measurement_file((dir.path() + "/sweep.dat").c_str(), as_is);
    const InputError b = read_measurement_file((dir.path() + "/forced.dat").c_str(), by_reader);
    refused += static_cast<int>(static_cast<bool>(b));
    std::string expected = b.message;
    const std::size_t named = expected.find("forced.dat");
    if (named != std::string::npos) expected.replace(named, 10, "sweep.dat");
    ASSERT_EQ(a.status, b.status) << text;
    ASSERT_EQ(a.message, expected) << text;
    const MeasurementLayout& x = as_is.layout;
    const MeasurementLayout& y = by_reader.layout;
    ASSERT_TRUE(x.has_option_line == y.has_option_line && x.option_line == y.option_line &&
                x.unit == y.unit && x.form == y.form && x.raw == y.raw && x.has_u == y.has_u)
        << text;
    ASSERT_EQ(as_is.frequencies.size(), by_reader.frequencies.size()) << text;
    for (std::size_t f = 0; f < as_is.frequencies.size(); ++f) {
      const MeasurementSet& p = as_is.frequencies[f];
      const MeasurementSet& q = by_reader.frequencies[f];
      ASSERT_EQ(std::memcmp(&p.freq_hz, &q.freq_hz, sizeof p.freq_hz), 0) << text;
      ASSERT_EQ(p.angles_as_read, q.angles_as_read) << text;
      ASSERT_EQ(p.u_db.size(), q.u_db.size()) << text;
      ASSERT_EQ(p.items.size(), q.items.size()) << text;
      for (std::size_t i = 0; i < p.items.size(); ++i) {
        const Measurement& m = p.items[i];
        const Measurement& n = q.items[i];
        ASSERT_TRUE(same_real(m.mag, n.mag) && same_real(m.ang, n.ang) &&
                    same_real(m.Nfdb, n.Nfdb) && m.line == n.line)
            << text << "frequency " << f << ", measurement " << i;
      }
    }
  }
  // The plain path took most files, and the reader refused some of the rest.
  EXPECT_GT(taken, kFiles / 2);
  EXPECT_GT(refused, kFiles / 50);
  std::printf("  %d sweeps: %d read as plain, %d refused\n", kFiles, taken, refused);
}

// What the scanner leaves to the reader, case by case.
TEST(PlainMeasurements, LeavesEveryOtherFileToTheReader) {
  const std::string four = "0.1 10 1.5\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n";
  std::vector<Measurement> out;
  ASSERT_TRUE(read_plain_measurements(four, out));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[3].line, 4);
  EXPECT_TRUE(same_real(out[2].ang, real_const("30")));
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"three measurements", "0.1 10 1.5\n0.2 20 1.6\n0.3 30 1.7\n"},
      {"a comment", four + "! note\n"},
      {"an option line", "# GHz MA\n" + four},
      {"a blank line", "0.1 10 1.5\n\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n"},
      {"a comma", "0.1,10 1.5\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n"},
      {"a repeat count", "0.1 2*10\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n"},
      {"an exponent", "0.1 10 1.5e0\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n"},
      {"two values on a line", "0.1 10\n1.5 0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n"},
      {"a lone CR at the end", "0.1 10 1.5\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\r"},
      {"a magnitude of 1", "1.0 10 1.5\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n"},
      {"a negative magnitude", "-0.1 10 1.5\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" + four},
      {"a Ctrl-Z", four + "\x1A"},
      {"a long line", "0.1 10 1.5" + std::string(kPlainLineBytes, ' ') + "\n" + four},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_plain_measurements(c.text, out)) << c.name;
}

// Plain decimals of many digits, and values the single range holds only as
// subnormals or not at all: the scanner takes them (std::from_chars gives
// the nearest double, as the reader's conversion does) to the reader's
// values, or leaves the file to the reader where it refuses one.
TEST(PlainMeasurements, LongAndTinyPlainDecimalsAreTheReadersValues) {
  const std::string four = "0.1 10 1.5\n0.2 20 1.6\n0.3 30 1.7\n0.4 40 1.8\n";
  const struct {
    const char* name;
    std::string line;
    bool taken;
  } cases[] = {
      {"twenty significant digits", "0.1 10 1.2345678901234567890\n", true},
      {"a 23-digit angle", "0.1 12345678901234567890123 1.5\n", true},
      {"a magnitude of 30 digits", "0.123456789012345678901234567890 10 1.5\n", true},
      {"a subnormal single", "0.1 10 0.0000000000000000000000000000000000000014\n", true},
      {"below the smallest subnormal", "0.1 10 0.0000000000000000000000000000000000000000000007\n",
       true},
      {"beyond the largest single", "0.1 10 340282356779733661637539395458142568448\n", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string text = c.line + four;
    std::vector<Measurement> out;
    const bool taken = read_plain_measurements(text, out);
    MeasurementSet reader;
    dir.write_file("r.dat", with_comment(text));
    const InputError refusal = read_measurements((dir.path() + "/r.dat").c_str(), reader);
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(taken, !refusal) << c.name << ": " << refusal.message;
    if (!taken || refusal) continue;
    ASSERT_EQ(out.size(), reader.items.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(same_real(out[i].mag, reader.items[i].mag) &&
                  same_real(out[i].ang, reader.items[i].ang) &&
                  same_real(out[i].Nfdb, reader.items[i].Nfdb))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace nf::report
