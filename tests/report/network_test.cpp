// The two-port Touchstone reader: the layouts it reads, every refusal,
// interpolation between the file's frequencies and the passivity check.
#include "report/reading/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nf::report {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Accepted {
  const char* name;
  std::string text;
  double freq_hz;  // of the first record
  SMatrix s;       // of the first record
  std::size_t network_count;
  std::size_t noise_count;
};

void expect_near(Cplx got, Cplx want, const std::string& what) {
  EXPECT_NEAR(got.real(), want.real(), 1e-14) << what;
  EXPECT_NEAR(got.imag(), want.imag(), 1e-14) << what;
}

TEST(TouchstoneReader, ReadsEveryLayoutOfTheFormat) {
  const Cplx j(0.0, 1.0);
  const std::vector<Accepted> cases = {
      {"magnitude and angle",
       "# GHz S MA R 50\n2 0.5 90 2 180 0.1 -90 1 0\n",
       2e9,
       {0.5 * j, -0.1 * j, -2.0, 1.0},
       1,
       0},
      {"defaults: GHz, S, MA, 50 ohm",
       "#\n2 0.5 90 2 180 0.1 -90 1 0\n",
       2e9,
       {0.5 * j, -0.1 * j, -2.0, 1.0},
       1,
       0},
      {"any order and letter case, kHz, real and imaginary",
       "# r 50 ri khz s\n1500 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n",
       1.5e6,
       {{0.1, 0.2}, {0.5, 0.6}, {0.3, 0.4}, {0.7, 0.8}},
       1,
       0},
      {"dB and angle, MHz",
       "# MHz S DB R 50.0\n100 -6.0205999132796239 0 20 90 -20 0 0 180\n",
       1e8,
       {0.5, 0.1, 10.0 * j, -1.0},
       1,
       0},
      {"Hz, comments, blank lines, tabs, CR LF, a record over three lines",
       "! header\r\n\r\n# Hz S RI R 50 ! options\r\n\t1e9 0.1 0.2 ! S11\r\n! between\r\n"
       "0.3\t0.4\r\n 0.5 0.6 0.7 0.8\r\n2e9 0 0 0 0 0 0 0 0\r\n",
       1e9,
       {{0.1, 0.2}, {0.5, 0.6}, {0.3, 0.4}, {0.7, 0.8}},
       2,
       0},
      {"number forms: sign, leading and trailing point, exponent",
       "# GHz S RI R 50\n+1. .5 -0.25 1E-1 2e+0 -.5 5. 0.0 -0e3\n",
       1e9,
       {{0.5, -0.25}, {-0.5, 5.0}, {0.1, 2.0}, {0.0, 0.0}},
       1,
       0},
      {"a noise block starting at a lower frequency",
       "# GHz S MA R 50\n1 0 0 1 0 1 0 0 0\n3 0 0 1 0 1 0 0 0\n1 1.5 0.3 45 0.4\n"
       "2 1.6 0.3 50 0.4\n",
       1e9,
       {0.0, 1.0, 1.0, 0.0},
       2,
       2},
      {"a noise block starting at the last network frequency",
       "# GHz S MA R 50\n1 0 0 1 0 1 0 0 0\n3 0 0 1 0 1 0 0 0\n3 1.5 0.3 45 0.4\n",
       1e9,
       {0.0, 1.0, 1.0, 0.0},
       2,
       1},
      {"records continued on lines of whole pairs: 5 and 4, 7 and 2",
       "# GHz S RI R 50\n1 0.1 0.2 0.3 0.4\n 0.5 0.6 0.7 0.8\n2 0 0 1 0 1 0\n0 0\n",
       1e9,
       {{0.1, 0.2}, {0.5, 0.6}, {0.3, 0.4}, {0.7, 0.8}},
       2,
       0},
      {"a UTF-8 byte-order mark before the option line",
       "\xEF\xBB\xBF# GHz S RI R 50\n1 0 0 1 0 1 0 0 0\n",
       1e9,
       {0.0, 1.0, 1.0, 0.0},
       1,
       0},
      {"a subnormal value is a number",
       "# GHz S RI R 50\n1 1e-310 0 1 0 1 0 0 0\n",
       1e9,
       {1e-310, 1.0, 1.0, 0.0},
       1,
       0},
      {"a data line of exactly 64 KiB with CR LF",
       "# GHz S RI R 50\r\n1 0 0 1 0 1 0 0 0" + std::string(kMaxTouchstoneLine - 17, ' ') + "\r\n",
       1e9,
       {0.0, 1.0, 1.0, 0.0},
       1,
       0},
      {"a comment line of exactly 64 KiB",
       "# GHz S RI R 50\n!" + std::string(kMaxTouchstoneLine - 1, 'x') + "\n1 0 0 1 0 1 0 0 0\n",
       1e9,
       {0.0, 1.0, 1.0, 0.0},
       1,
       0},
      {"UTF-8 in a comment, no line end at the end",
       "# GHz S RI R 50 ! 50 \xCE\xA9, 23 \xC2\xB0"
       "C\n1 0 0 1 0 1 0 0 0",
       1e9,
       {0.0, 1.0, 1.0, 0.0},
       1,
       0},
  };
  for (const Accepted& c : cases) {
    TwoPortFile file;
    const InputError error = parse_two_port("t.s2p", c.text, file);
    ASSERT_EQ(error.status, ExitStatus::done) << c.name << ": " << error.message;
    EXPECT_EQ(file.path, "t.s2p");
    ASSERT_EQ(file.network.size(), c.network_count) << c.name;
    EXPECT_EQ(file.noise.size(), c.noise_count) << c.name;
    EXPECT_EQ(file.network[0].freq_hz, c.freq_hz) << c.name;
    expect_near(file.network[0].s.s11, c.s.s11, std::string(c.name) + " S11");
    expect_near(file.network[0].s.s12, c.s.s12, std::string(c.name) + " S12");
    expect_near(file.network[0].s.s21, c.s.s21, std::string(c.name) + " S21");
    expect_near(file.network[0].s.s22, c.s.s22, std::string(c.name) + " S22");
  }
}

TEST(TouchstoneReader, NoiseBlockValuesAndLines) {
  TwoPortFile file;
  const std::string text =
      "# MHz S MA R 50\n"
      "1000 0 0 1 0 1 0 0 0\n"
      "2000 0 0 1 0 1 0 0 0\n"
      "! noise\n"
      "1500 3.0102999566398121 0.5 90 0.4\n"
      "2500 0 0 0 0\n";
  ASSERT_EQ(parse_two_port("rx.s2p", text, file).status, ExitStatus::done);
  ASSERT_EQ(file.noise.size(), 2u);
  EXPECT_EQ(file.network[1].line, 3);
  EXPECT_EQ(file.noise[0].line, 5);
  EXPECT_EQ(file.noise[0].freq_hz, 1.5e9);
  EXPECT_NEAR(file.noise[0].noise.fmin, 2.0, 1e-15);
  EXPECT_NEAR(file.noise[0].noise.gamma_opt().real(), 0.0, 1e-16);
  EXPECT_NEAR(file.noise[0].noise.gamma_opt().imag(), 0.5, 1e-16);
  EXPECT_EQ(file.noise[0].noise.rn_ohm(), 20.0);
  EXPECT_EQ(file.noise[1].noise.fmin, 1.0);
}

// A Touchstone 2.0 file gives the same records as the 1.x file of the same
// numbers: its noise block at [Noise Data] (here at frequencies the 1.x rule
// could not tell from network data), S12 before S21 with 12_21.
TEST(TouchstoneReader, ReadsTouchstone2) {
  TwoPortFile file;
  const std::string text =
      "! comment\n"
      "[VERSION] 2.0\n"
      "# MHz S RI R 50\n"
      "[Number   of Ports] 2 ! blanks inside a keyword\n"
      "[two-port data order] 12_21\n"
      "[Number of Frequencies] 2\n"
      "[Number of Noise Frequencies] 2\n"
      "[Reference] 50 50.0\n"
      "[Network Data]\n"
      "1000 0.1 0 0.5 0 0.9 0 0.2 0\n"
      "2000 0.1 0 0.5 0 ! a record continued\n"
      "     0.9 0 0.2 0\n"
      "[Noise Data]\n"
      "2500 3.0102999566398121 0.5 90 0.4\n"
      "3000 0 0 0 0\n"
      "[End]\n"
      "! after the end\n";
  ASSERT_EQ(parse_two_port("v2.s2p", text, file).status, ExitStatus::done);
  EXPECT_EQ(file.version, 2);
  EXPECT_EQ(file.unit, FrequencyUnit::mhz);
  ASSERT_EQ(file.network.size(), 2u);
  EXPECT_EQ(file.network[1].line, 11);
  EXPECT_EQ(file.network[1].freq_hz, 2e9);
  EXPECT_EQ(file.network[1].s.s12, Cplx(0.5, 0.0));
  EXPECT_EQ(file.network[1].s.s21, Cplx(0.9, 0.0));
  EXPECT_EQ(file.network[1].s.s22, Cplx(0.2, 0.0));
  ASSERT_EQ(file.noise.size(), 2u);
  EXPECT_EQ(file.noise_line, 13);
  EXPECT_EQ(file.noise[0].freq_hz, 2.5e9);
  EXPECT_NEAR(file.noise[0].noise.fmin, 2.0, 1e-15);
  EXPECT_EQ(file.noise[0].noise.rn_ohm(), 20.0);
  TwoPortFile v1;
  ASSERT_EQ(
      parse_two_port("v1.s2p",
                     "# MHz S RI\n1000 0.1 0 0.9 0 0.5 0 0.2 0\n2000 0.1 0 0.9 0 0.5 0 0.2 0\n", v1)
          .status,
      ExitStatus::done);
  EXPECT_EQ(v1.version, 1);
  EXPECT_EQ(v1.network[1].s.s21, file.network[1].s.s21);
  EXPECT_EQ(v1.network[1].s.s12, file.network[1].s.s12);
}

struct Refused {
  std::string text;
  std::string message;
};

TEST(TouchstoneReader, RefusesWhatIsNotAStrictTwoPortFile) {
  const std::string option = "# GHz S RI R 50\n";
  const std::string row = "1 0 0 1 0 1 0 0 0\n";
  const std::vector<Refused> cases = {
      {"", "f.s2p: no option line (\"# ...\"): not a Touchstone file"},
      {"! only a comment\n", "f.s2p: no option line (\"# ...\"): not a Touchstone file"},
      {option, "f.s2p: no network data"},
      {row, "f.s2p, line 1: data before the option line (\"# ...\")"},
      {option + option, "f.s2p, line 2: a second option line"},
      {option + row + "# GHz\n", "f.s2p, line 3: a second option line"},
      {"# GHz Z RI R 50\n",
       "f.s2p, line 1: the file holds Z-parameters; only S-parameters are read"},
      {"# GHz y RI R 50\n",
       "f.s2p, line 1: the file holds Y-parameters; only S-parameters are read"},
      {"# GHz S RI R 75\n",
       "f.s2p, line 1: the reference resistance is 75 ohm; only 50 ohm files are read (they are "
       "not renormalised)"},
      {"# GHz S RI R\n", "f.s2p, line 1: no resistance after R on the option line"},
      {"# GHz S RI R fifty\n", "f.s2p, line 1: the reference resistance \"fifty\" is no number"},
      {"# GHz S RI R 50 XYZ\n", "f.s2p, line 1: option line word \"XYZ\" not understood"},
      {"# GHz MHz S RI\n",
       "f.s2p, line 1: the option line gives more than one frequency unit (MHz)"},
      {"# GHz S RI MA\n", "f.s2p, line 1: the option line gives more than one format (MA)"},
      {"[Version] 2.0\n", "f.s2p: no option line (\"# ...\"): not a Touchstone file"},
      {option + "1 nan 0 1 0 1 0 0 0\n", "f.s2p, line 2: \"nan\" is not a finite decimal number"},
      {option + "1 0 inf 1 0 1 0 0 0\n", "f.s2p, line 2: \"inf\" is not a finite decimal number"},
      {option + "1 0 0 1e999 0 1 0 0 0\n",
       "f.s2p, line 2: \"1e999\" is beyond the range of a double"},
      {option + "1 0 0 1 -1e-999 1 0 0 0\n",
       "f.s2p, line 2: \"-1e-999\" underflows: it is nearer 0 than the smallest double (4.9e-324); "
       "write 0 for zero"},
      {option + "1 0 0 1 2e-324 1 0 0 0\n",
       "f.s2p, line 2: \"2e-324\" underflows: it is nearer 0 than the smallest double (4.9e-324); "
       "write 0 for zero"},
      {option + "1 0x10 0 1 0 1 0 0 0\n", "f.s2p, line 2: \"0x10\" is not a finite decimal number"},
      {option + "1 0,5 0 1 0 1 0 0 0\n", "f.s2p, line 2: \"0,5\" is not a finite decimal number"},
      {option + "1 --1 0 1 0 1 0 0 0\n", "f.s2p, line 2: \"--1\" is not a finite decimal number"},
      {option + "1 1e 0 1 0 1 0 0 0\n", "f.s2p, line 2: \"1e\" is not a finite decimal number"},
      {option + "1 . 0 1 0 1 0 0 0\n", "f.s2p, line 2: \".\" is not a finite decimal number"},
      {option + "1 0 0 1 0 1 0 0 0x\n", "f.s2p, line 2: \"0x\" is not a finite decimal number"},
      {option + "1 0 0 1 0 1 0 0 0 \xC2\xB0\n",
       "f.s2p, line 2: \"\xC2\xB0\" is not a finite decimal number"},
      {option + "1 0 0 1\x01 0 1 0 0 0\n", "f.s2p, line 2: control byte 0x01"},
      {option + std::string("1 0 0 1\0 0 1 0 0 0\n", 19), "f.s2p, line 2: control byte 0x00"},
      {option + "! comment \x7F\n" + row, "f.s2p, line 2: control byte 0x7F"},
      {option + "1 0 0 1\r0 1 0 0 0\n", "f.s2p, line 2: control byte 0x0D"},
      {option + "\x1A", "f.s2p, line 2: control byte 0x1A"},
      {option + "!" + std::string(kMaxTouchstoneLine, 'x') + "\n" + row,
       "f.s2p, line 2: the line is longer than 65536 bytes"},
      {option + "1 0 0 1 0 1 0 0 0 0\n",
       "f.s2p, line 2: a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this "
       "line holds 10"},
      {option + "1 0 0 1 0 1 0 0 0 0 0\n",
       "f.s2p, line 2: a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this "
       "line holds 11"},
      {option + "1 0 0 1 0 1 0 0\n2 0 0 1 0 1 0 0 0\n",
       "f.s2p, line 2: a two-port record starts with its frequency (a line of an odd count of "
       "numbers: the frequency and pairs); this line of 8 continues no record"},
      {option + "1 0 0 1 0 1 0\n0 0 0 0\n",
       "f.s2p, line 3: a two-port record holds 9 numbers, this one more (it starts at line 2)"},
      {option + "1 0 0 1 0\n",
       "f.s2p, line 2: a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this one "
       "ends after 5 at the end of the file"},
      // A one-port file: three numbers a line never make one record.
      {option + "1.0 0.3 0.2\n1.1 0.3 0.2\n1.2 0.3 0.2\n",
       "f.s2p, line 2: a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this one "
       "ends after 3, where line 3 starts another with its frequency (3 numbers a line is a "
       "one-port file's layout)"},
      {option + "1 0 0 1 0\n2 0 0 1 0 1 0 0 0\n",
       "f.s2p, line 2: a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this one "
       "ends after 5, where line 3 starts another with its frequency"},
      // A 3-port's record: 7, then 6 and 6.
      {option + "1 0 0 1 0 1 0\n0 0 0 0 0 0\n0 0 0 0 0 0\n",
       "f.s2p, line 3: a two-port record holds 9 numbers, this one more (it starts at line 2)"},
      // A 4-port's record: 9, then three lines of 8.
      {option + row + "5 0 0 0 0 0 0 0\n",
       "f.s2p, line 3: a two-port record starts with its frequency (a line of an odd count of "
       "numbers: the frequency and pairs); this line of 8 continues no record"},
      {option + row + row,
       "f.s2p, line 3: a noise record is one line of 5 numbers (frequency, NFmin, |Gopt|, angle, "
       "Rn/50); this line holds 9 (a frequency not above the last network frequency starts the "
       "noise block)"},
      {option + "2 0 0 1 0 1 0 0 0\n" + row,
       "f.s2p, line 3: a noise record is one line of 5 numbers (frequency, NFmin, |Gopt|, angle, "
       "Rn/50); this line holds 9 (a frequency not above the last network frequency starts the "
       "noise block)"},
      {option + row + "1 1 0.5 0\n",
       "f.s2p, line 3: a noise record is one line of 5 numbers (frequency, NFmin, |Gopt|, angle, "
       "Rn/50); this line holds 4 (a frequency not above the last network frequency starts the "
       "noise block)"},
      {option + row + "1 1 0.5\n0 0.2\n",
       "f.s2p, line 3: a noise record is one line of 5 numbers (frequency, NFmin, |Gopt|, angle, "
       "Rn/50); this line holds 3 (a frequency not above the last network frequency starts the "
       "noise block)"},
      {option + row + "0.5 1 0.5 0 0.2\n0.7 1 0.5 0 0.2 1\n",
       "f.s2p, line 4: a noise record is one line of 5 numbers (frequency, NFmin, |Gopt|, angle, "
       "Rn/50); this line holds 6"},
      {"# GHz S MA R 50 R 50\n",
       "f.s2p, line 1: the option line gives more than one reference resistance (R)"},
      {"# GHz S MA R 1e-400\n",
       "f.s2p, line 1: the reference resistance \"1e-400\" underflows: it is nearer 0 than the "
       "smallest double (4.9e-324); write 0 for zero"},
      {option + "2 0 0 1 0 1 0 0 0\n1 1 0.5 0 0.2\n1 1 0.5 0 0.2\n",
       "f.s2p, line 4: noise block frequency 1 GHz not above the one before"},
      {option + row + "1 1 1 0 0.2\n", "f.s2p, line 3: noise block |Gopt| 1 outside 0 to 1"},
      {option + row + "1 1 -0.1 0 0.2\n", "f.s2p, line 3: noise block |Gopt| -0.1 outside 0 to 1"},
      {option + row + "1 1 0.5 0 -0.2\n", "f.s2p, line 3: noise block Rn -0.2 below 0"},
      {option + row + "1 4000 0.5 0 0.2\n",
       "f.s2p, line 3: noise block NFmin beyond the range of a double"},
      {option + "-1 0 0 1 0 1 0 0 0\n", "f.s2p, line 2: a negative frequency"},
      {option + "1e300 0 0 1 0 1 0 0 0\n",
       "f.s2p, line 2: the frequency is beyond the range of a double"},
      {"# GHz S DB R 50\n1 7000 0 1 0 1 0 0 0\n",
       "f.s2p, line 2: an S-parameter beyond the range of a double"},
  };
  for (const Refused& c : cases) {
    TwoPortFile file;
    const InputError error = parse_two_port("f.s2p", c.text, file);
    EXPECT_EQ(error.status, ExitStatus::refused) << c.message;
    EXPECT_EQ(error.message, c.message);
  }
}

// Random byte edits of a good file: every outcome is a clean refusal naming
// the file, or a file whose frequencies increase and whose values are finite.
TEST(TouchstoneReader, DamagedFilesAreReadOrRefusedCleanly) {
  const std::string good =
      "! fixture\n# MHz S DB R 50\n1000 -20 10 -0.5 -30 -0.5 -30 -25 40\n"
      "1500 -19 12 -0.6 -35\n  -0.6 -35 -24 45\n2000 -18 14 -0.7 -40 -0.7 -40 -23 50\n"
      "1000 1.2 0.3 45 0.4\n2000 1.4 0.35 50 0.45\n";
  const char alphabet[] = "0123456789.-+eE #!\n\r\t[xRS\x01\xff";
  std::uint64_t state = 7;
  auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  int accepted = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(next(3));
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = next(text.size());
      const char c = alphabet[next(sizeof alphabet - 1)];
      switch (next(3)) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          text.erase(at, 1);
      }
    }
    TwoPortFile file;
    const InputError error = parse_two_port("m.s2p", text, file);
    if (error) {
      ASSERT_EQ(error.status, ExitStatus::refused);
      ASSERT_EQ(error.message.rfind("m.s2p", 0), 0u) << error.message;
      continue;
    }
    ++accepted;
    ASSERT_FALSE(file.network.empty()) << text;
    for (std::size_t i = 0; i < file.network.size(); ++i) {
      const NetworkPoint& p = file.network[i];
      ASSERT_TRUE(std::isfinite(p.freq_hz) && p.freq_hz >= 0.0) << text;
      if (i > 0) {
        ASSERT_GT(p.freq_hz, file.network[i - 1].freq_hz) << text;
      }
      for (const Cplx v : {p.s.s11, p.s.s12, p.s.s21, p.s.s22}) {
        ASSERT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag())) << text;
      }
    }
    for (std::size_t i = 0; i < file.noise.size(); ++i) {
      const NoisePoint& p = file.noise[i];
      if (i > 0) {
        ASSERT_GT(p.freq_hz, file.noise[i - 1].freq_hz) << text;
      }
      ASSERT_TRUE(std::isfinite(p.noise.fmin) && p.noise.rn_ohm() >= 0.0 &&
                  std::abs(p.noise.gamma_opt()) < 1.0)
          << text;
    }
  }
  // Edits inside comments or digits of values keep many files good.
  EXPECT_GT(accepted, 1000);
}

TEST(TouchstoneReader, ReadsFilesAndRefusesWhatIsNoFile) {
  TwoPortFile file;
  InputError error = read_two_port("/nonexistent-folder/x.s2p", file);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message, "/nonexistent-folder/x.s2p: cannot be read (No such file or directory)");
  error = read_two_port("/tmp", file);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message, "/tmp: is a directory, not a regular file");
  // Named as a file of another number of ports: refused by the name, before
  // it is opened.
  const struct {
    const char* path;
    const char* message;
  } named[] = {
      {"/nonexistent/ant.s1p",
       "/nonexistent/ant.s1p: the name ends in .s1p, the name of a 1-port file; only two-port "
       "(.s2p) files are read"},
      {"x.S3P",
       "x.S3P: the name ends in .S3P, the name of a 3-port file; only two-port (.s2p) "
       "files are read"},
      {"x.s4p",
       "x.s4p: the name ends in .s4p, the name of a 4-port file; only two-port (.s2p) "
       "files are read"},
      {"x.s12p",
       "x.s12p: the name ends in .s12p, the name of a 12-port file; only two-port (.s2p) "
       "files are read"},
  };
  for (const auto& n : named) {
    error = read_two_port(n.path, file);
    EXPECT_EQ(error.status, ExitStatus::refused) << n.path;
    EXPECT_EQ(error.message, n.message);
  }
  for (const char* path : {"/nonexistent/a.s2p", "/nonexistent/a.S2P", "/nonexistent/a.snp",
                           "/nonexistent/a.sp", "/nonexistent/a.txt", "/nonexistent.s1p/a"}) {
    EXPECT_EQ(two_port_name(path).status, ExitStatus::done) << path;
  }
}

TEST(FiniteDecimal, AcceptsPlainDecimalsOnly) {
  const std::vector<std::pair<std::string, double>> good = {
      {"0", 0.0},
      {"-0.5", -0.5},
      {"+2", 2.0},
      {"1e3", 1000.0},
      {".25", 0.25},
      {"7.", 7.0},
      {"1.5E-3", 1.5e-3},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"-4.9e-324", -4.9e-324},
  };
  for (const auto& [text, value] : good) {
    double got = 1.0;
    EXPECT_TRUE(parse_finite_decimal(text, got)) << text;
    EXPECT_EQ(got, value) << text;
  }
  for (const char* text : {"",    "+",   "-",    ".",        "e5",      "1e",     "1e+",   "nan",
                           "NaN", "inf", "-inf", "infinity", "0x1p3",   "1..2",   "1.2.3", "1e5.0",
                           " 1",  "1 ",  "++1",  "1e400",    "1.8e308", "1e-400", "1_000", "١"}) {
    double got = 0.0;
    EXPECT_FALSE(parse_finite_decimal(text, got)) << text;
  }
}

TwoPortFile two_points() {
  TwoPortFile file;
  EXPECT_EQ(parse_two_port("fix.s2p",
                           "# GHz S RI R 50\n"
                           "1 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n"
                           "2 0.3 -0.2 0.5 0.0 0.1 0.2 0.3 0.4\n"
                           "1 3.0102999566398121 0.1 0 0.2\n"
                           "2 4.7712125471966244 0.1 90 0.6\n",
                           file)
                .status,
            ExitStatus::done);
  return file;
}

Cplx degrees_polar(double mag, double deg) {
  return std::polar(mag, deg * 3.14159265358979323846 / 180.0);
}

TEST(Interpolation, InMagnitudeAndPhaseTheShortWayBetweenNeighbours) {
  TwoPortFile file;
  ASSERT_EQ(parse_two_port("fix.s2p",
                           "# GHz S MA R 50\n"
                           "1 0.2 10 0.5 170 0.5 -170 0.1 0\n"
                           "2 0.4 40 0.7 -150 0.9 170 0.1 20\n"
                           "1 3.0102999566398121 0.1 0 0.2\n"
                           "2 4.7712125471966244 0.1 90 0.6\n",
                           file)
                .status,
            ExitStatus::done);
  SMatrix s;
  Interpolation how;
  ASSERT_EQ(s_at(file, 1.25e9, s, how).status, ExitStatus::done);
  // Each magnitude linear; each phase linear the short way: S21 from 170
  // through 180 to -150 degrees (+40), S12 from -170 through 180 to 170 (-20).
  expect_near(s.s11, degrees_polar(0.25, 17.5), "S11");
  expect_near(s.s21, degrees_polar(0.55, 180.0), "S21");
  expect_near(s.s12, degrees_polar(0.6, -175.0), "S12");
  expect_near(s.s22, degrees_polar(0.1, 5.0), "S22");
  EXPECT_TRUE(how.between);
  EXPECT_EQ(how.low_hz, 1e9);
  EXPECT_EQ(how.high_hz, 2e9);
  EXPECT_NEAR(how.phase_step_deg, 40.0, 1e-12);
  EXPECT_EQ(how.parameter, "S21");
  EXPECT_TRUE(how.warned());  // above 30 degrees
  // Linear real and imaginary parts would cut the chord: |S21| 0.521 at
  // 1.25 GHz, not 0.55.
  const Cplx chord = 0.75 * degrees_polar(0.5, 170.0) + 0.25 * degrees_polar(0.7, -150.0);
  EXPECT_LT(std::abs(chord), 0.53);

  // A file frequency gives its own values exactly, and is no interpolation.
  ASSERT_EQ(s_at(file, 2e9, s, how).status, ExitStatus::done);
  EXPECT_EQ(s.s11, file.network[1].s.s11);
  EXPECT_FALSE(how.between);
  EXPECT_FALSE(how.warned());
  ASSERT_EQ(s_at(file, 1e9, s).status, ExitStatus::done);
  EXPECT_EQ(s.s22, file.network[0].s.s22);

  // Noise: NFmin linear in dB (3.01 to 4.77 dB, so Fmin midway is the
  // geometric mean of 2 and 3), Gopt in magnitude and phase (0.1 at 0 to 0.1
  // at 90 degrees), Rn in ohm (10 to 30).
  NoiseParameters n;
  ASSERT_EQ(noise_at(file, 1.5e9, n, how).status, ExitStatus::done);
  EXPECT_NEAR(n.fmin, std::sqrt(6.0), 1e-14);
  expect_near(n.gamma_opt(), degrees_polar(0.1, 45.0), "Gopt");
  EXPECT_NEAR(n.rn_ohm(), 20.0, 1e-13);
  EXPECT_TRUE(how.between);
  EXPECT_NEAR(how.phase_step_deg, 90.0, 1e-12);
  EXPECT_EQ(how.parameter, "Gopt");
  ASSERT_EQ(noise_at(file, 1.75e9, n).status, ExitStatus::done);
  EXPECT_NEAR(10.0 * std::log10(n.fmin), 0.25 * 3.0102999566398121 + 0.75 * 4.7712125471966244,
              1e-13);
}

TEST(Interpolation, APhaseWithoutMagnitudeIsNotCounted) {
  // S11 of a matched line: 0 at one point, 1e-17 at a random phase at the
  // other; S22 below the floor of 1e-3 at both. Neither's step counts, and
  // a magnitude of 0 takes the other's phase.
  TwoPortFile file;
  ASSERT_EQ(parse_two_port("line.s2p",
                           "# GHz S MA R 50\n"
                           "1 0 0 0.9 -10 0.9 -10 0.0005 170\n"
                           "2 1e-17 -123 0.88 -30 0.88 -30 0.0009 -60\n",
                           file)
                .status,
            ExitStatus::done);
  SMatrix s;
  Interpolation how;
  ASSERT_EQ(s_at(file, 1.5e9, s, how).status, ExitStatus::done);
  EXPECT_NEAR(std::arg(s.s11) * 180.0 / 3.14159265358979323846, -123.0, 1e-9);
  EXPECT_NEAR(std::abs(s.s11), 0.5e-17, 1e-30);
  EXPECT_NEAR(how.phase_step_deg, 20.0, 1e-12);
  EXPECT_EQ(how.parameter, "S21");
  EXPECT_FALSE(how.warned());
}

TEST(Interpolation, RefusesFrequenciesOutsideTheFile) {
  const TwoPortFile file = two_points();
  SMatrix s;
  NoiseParameters n;
  const std::vector<std::pair<double, std::string>> outside = {
      {0.999e9, "fix.s2p: the frequency 0.999 GHz is outside the network data (1 GHz to 2 GHz)"},
      {2.5e9, "fix.s2p: the frequency 2.5 GHz is outside the network data (1 GHz to 2 GHz)"},
      {NAN, "fix.s2p: the frequency nan GHz is outside the network data (1 GHz to 2 GHz)"},
  };
  for (const auto& [freq, message] : outside) {
    const InputError error = s_at(file, freq, s);
    EXPECT_EQ(error.status, ExitStatus::refused);
    EXPECT_EQ(error.message, message);
  }
  InputError error = noise_at(file, 3e9, n);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message,
            "fix.s2p: the frequency 3 GHz is outside the noise block (1 GHz to 2 GHz)");

  TwoPortFile one;
  ASSERT_EQ(parse_two_port("one.s2p", "# GHz S RI R 50\n2 0 0 1 0 1 0 0 0\n", one).status,
            ExitStatus::done);
  EXPECT_EQ(s_at(one, 2e9, s).status, ExitStatus::done);
  EXPECT_EQ(s.s21, Cplx(1.0, 0.0));
  error = s_at(one, 2.000001e9, s);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message,
            "one.s2p: the frequency 2.000001 GHz is outside the network data (only 2 GHz)");
  error = noise_at(one, 2e9, n);
  EXPECT_EQ(error.status, ExitStatus::refused);
  EXPECT_EQ(error.message, "one.s2p: no noise block (noise parameters)");
}

// The largest singular value by power iteration on S^H S: an oracle that
// shares nothing with the closed form under test.
double power_iteration(const SMatrix& s) {
  Cplx v0(0.6, 0.1);
  Cplx v1(-0.3, 0.7);
  double sigma2 = 0.0;
  for (int k = 0; k < 2000; ++k) {
    const Cplx w0 = s.s11 * v0 + s.s12 * v1;
    const Cplx w1 = s.s21 * v0 + s.s22 * v1;
    const Cplx u0 = std::conj(s.s11) * w0 + std::conj(s.s21) * w1;
    const Cplx u1 = std::conj(s.s12) * w0 + std::conj(s.s22) * w1;
    const double length = std::sqrt(std::norm(u0) + std::norm(u1));
    if (length == 0.0) return 0.0;
    sigma2 = length / std::sqrt(std::norm(v0) + std::norm(v1));
    v0 = u0 / length;
    v1 = u1 / length;
  }
  return std::sqrt(sigma2);
}

TEST(Passivity, LargestSingularValueAgreesWithPowerIteration) {
  std::uint64_t state = 20240917;
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  };
  for (int i = 0; i < 2000; ++i) {
    const SMatrix s{{next(), next()}, {next(), next()}, {next(), next()}, {next(), next()}};
    const double oracle = power_iteration(s);
    EXPECT_NEAR(largest_singular_value(s), oracle, 1e-9 * oracle)
        << s.s11 << s.s12 << s.s21 << s.s22;
  }
  EXPECT_DOUBLE_EQ(largest_singular_value({0.3, 0.0, 0.0, Cplx(0.0, -0.9)}), 0.9);
  EXPECT_DOUBLE_EQ(largest_singular_value({0.0, std::polar(1.0, 0.3), std::polar(1.0, -2.0), 0.0}),
                   1.0);
  // A matched 3 dB attenuator and its singular value 1/sqrt(2).
  const double a = std::sqrt(0.5);
  EXPECT_NEAR(largest_singular_value({0.0, a, a, 0.0}), a, 1e-16);
}

TEST(Passivity, RefusesANetworkAboveTheTolerance) {
  struct Case {
    double sigma;
    bool passive;
  };
  for (const Case c :
       {Case{1.0, true}, Case{1.0 + 0.9e-6, true}, Case{1.0 + 1.1e-6, false}, Case{1.2, false}}) {
    // A lossless line at 1 GHz; at 2 GHz a network whose largest singular
    // value is c.sigma (S12 = S21 = sigma e^{j 30 deg}).
    char sigma[32];
    std::snprintf(sigma, sizeof sigma, "%.17g", c.sigma);
    const std::string text = "# GHz S MA R 50\n1 0 0 1 -90 1 -90 0 0\n2 0 0 " + std::string(sigma) +
                             " 30 " + sigma + " 30 0 0\n";
    TwoPortFile file;
    ASSERT_EQ(parse_two_port("fix.s2p", text, file).status, ExitStatus::done) << text;
    const InputError error = check_passive(file);
    if (c.passive) {
      EXPECT_EQ(error.status, ExitStatus::done) << c.sigma << ": " << error.message;
    } else {
      EXPECT_EQ(error.status, ExitStatus::refused) << c.sigma;
      EXPECT_EQ(error.message.rfind("fix.s2p, line 3: the network is not passive at 2 GHz: the "
                                    "largest singular value of S is ",
                                    0),
                0u)
          << error.message;
      EXPECT_NE(error.message.find(", above 1 + 1e-06"), std::string::npos) << error.message;
    }
  }
}

}  // namespace
}  // namespace nf::report
