// Frequency arguments, units and the forms a frequency is shown in.
#include "report/vocabulary/frequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace nf::report {
namespace {

// Tests reading a frequency from text, choosing its unit and writing it back, mostly through
// tables of input and expected result. Exact equality is asked for nearly throughout, because a
// frequency must survive the trip from decimal text to a double and back unchanged. Two random
// tests extend the tables and use strtod as the independent reference, with the unit's power of
// ten put into the text so that scaling happens in decimal. Refused input must leave the caller's
// value as it was.
struct Accepted {
  const char* text;
  // The unit for a number that has none. Rows with a unit in the text mostly pass a different one
  // here, so "2e9Hz" with GHz as the fallback shows that the written unit wins.
  FrequencyUnit bare;
  double hz;
};

TEST(FrequencyArgument, ReadsNumbersWithAndWithoutAUnit) {
  const Accepted cases[] = {
      {"2GHz", FrequencyUnit::hz, 2e9},
      {"1950MHz", FrequencyUnit::hz, 1.95e9},
      {"2e9Hz", FrequencyUnit::ghz, 2e9},
      {"2.4ghz", FrequencyUnit::hz, 2.4e9},
      {"2.4GHZ", FrequencyUnit::hz, 2.4e9},
      {"2.4gHz", FrequencyUnit::hz, 2.4e9},
      {"10kHz", FrequencyUnit::ghz, 1e4},
      {"10KHZ", FrequencyUnit::ghz, 1e4},
      {"+1.5e3MHz", FrequencyUnit::hz, 1.5e9},
      {".5GHz", FrequencyUnit::hz, 0.5e9},
      {"7.E-1GHz", FrequencyUnit::hz, 0.7e9},
      // A bare number keeps its meaning in the unit given.
      {"2", FrequencyUnit::ghz, 2e9},
      {"2", FrequencyUnit::hz, 2.0},
      {"1950", FrequencyUnit::mhz, 1.95e9},
      {"2e9", FrequencyUnit::hz, 2e9},
      {"0.534GHz", FrequencyUnit::hz, 534e6},
      {"0.534", FrequencyUnit::ghz, 534e6},
      {"10.012500108GHz", FrequencyUnit::hz, 10012500108.0},
  };
  for (const Accepted& c : cases) {
    // A start value that no row expects, so a reader that reports success without storing a result
    // is noticed.
    double hz = -1.0;
    std::string error;
    EXPECT_TRUE(parse_frequency(c.text, c.bare, hz, error)) << c.text << ": " << error;
    // The value is the decimal times the unit's power of ten, read exactly.
    EXPECT_EQ(hz, c.hz) << c.text;
  }
}

struct Refused {
  const char* text;
  const char* message;
};

// The rows fix which complaint wins. In "2eHz" the e has no digits after it, so it is no exponent
// and "eHz" is taken as the unit; "0x10" is not read as hexadecimal but as 0 followed by "x10".
// "1e300GHz" becomes too large only once scaled, and "1e-400Hz" underflows to zero and is reported
// as not above zero.
TEST(FrequencyArgument, RefusesWithAMessageNamingTheText) {
  const Refused cases[] = {
      {"2 GHz",
       "\"2 GHz\": unknown frequency unit \" GHz\" (Hz, kHz, MHz or GHz, in any letter case, "
       "directly after the number)"},
      {"2THz",
       "\"2THz\": unknown frequency unit \"THz\" (Hz, kHz, MHz or GHz, in any letter case, "
       "directly after the number)"},
      {"2eHz",
       "\"2eHz\": unknown frequency unit \"eHz\" (Hz, kHz, MHz or GHz, in any letter case, "
       "directly after the number)"},
      {"GHz", "\"GHz\" is not a frequency (a number, optionally followed by Hz, kHz, MHz or GHz)"},
      {"", "\"\" is not a frequency (a number, optionally followed by Hz, kHz, MHz or GHz)"},
      {"nan", "\"nan\" is not a frequency (a number, optionally followed by Hz, kHz, MHz or GHz)"},
      {"infGHz",
       "\"infGHz\" is not a frequency (a number, optionally followed by Hz, kHz, MHz or GHz)"},
      {"0x10",
       "\"0x10\": unknown frequency unit \"x10\" (Hz, kHz, MHz or GHz, in any letter "
       "case, directly after the number)"},
      {"1e400", "\"1e400\" is not a finite frequency"},
      {"1e300GHz", "\"1e300GHz\" is not a finite frequency"},
      {"0", "\"0\": the frequency is not above zero"},
      {"-2GHz", "\"-2GHz\": the frequency is not above zero"},
      {"-0MHz", "\"-0MHz\": the frequency is not above zero"},
      {"1e-400Hz", "\"1e-400Hz\": the frequency is not above zero"},
  };
  for (const Refused& c : cases) {
    // A marker value: it must still be there after the refusal, so callers can keep a default in
    // the variable.
    double hz = 123.0;
    std::string error;
    EXPECT_FALSE(parse_frequency(c.text, FrequencyUnit::ghz, hz, error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
    EXPECT_EQ(hz, 123.0) << c.text;  // untouched
  }
}

// Choosing the unit must not round: 999.9999 MHz stays in MHz instead of becoming 1 GHz. Above GHz
// there is no larger unit, so 18e12 is written as 18000 GHz.
TEST(FrequencyDisplay, ShowsTheDigitsAsWrittenInTheLargestFittingUnit) {
  const std::pair<double, const char*> cases[] = {
      {1.95e9, "1.95 GHz"},
      {2e9, "2 GHz"},
      {400e6, "400 MHz"},
      {1234.5, "1.2345 kHz"},
      {12.0, "12 Hz"},
      {0.5, "0.5 Hz"},
      {999.9999e6, "999.9999 MHz"},
      {999.9999e3, "999.9999 kHz"},
      {2.4123456e9, "2.4123456 GHz"},
      {18e12, "18000 GHz"},
      {1e9 - 1.0, "999.999999 MHz"},
      {1234567.0, "1.234567 MHz"},
      // Two frequencies 108 Hz apart are shown apart.
      {10012500000.0, "10.0125 GHz"},
      {10012500108.0, "10.012500108 GHz"},
  };
  for (const auto& [hz, text] : cases) EXPECT_EQ(format_frequency(hz), text) << hz;
  // Equal ends collapse to one frequency; otherwise each end chooses its own unit, as the next
  // line shows with MHz and GHz.
  EXPECT_EQ(frequency_range(534e6, 534e6), "534 MHz");
  EXPECT_EQ(frequency_range(0.8e9, 2e9), "800 MHz to 2 GHz");
  EXPECT_EQ(frequency_count(1), "1 frequency");
  // Zero takes the plural; the singular belongs to 1.
  EXPECT_EQ(frequency_count(0), "0 frequencies");
  EXPECT_EQ(frequency_count(16), "16 frequencies");
}

// decimal_hz against an independent exact reading: the unit's exponent put
// into the text, then strtod, which rounds the exact decimal value once.
TEST(DecimalHz, ScalesTheDecimalExactlyNeverInBinary) {
  // Here zero, negative and overflowing decimals are accepted, the last as infinity. Refusing them
  // is left to parse_frequency, whose table above rejects "1e400" and "-2GHz". In "0.0000001e-330"
  // the unit's nine places do not bring the value back into range, so it stays zero.
  const struct {
    const char* text;
    FrequencyUnit unit;
    double hz;
  } cases[] = {
      {"0.534", FrequencyUnit::ghz, 534e6},  // 0.534 * 1e9 is 534000000.00000006
      {"534", FrequencyUnit::mhz, 534e6},
      {"534000", FrequencyUnit::khz, 534e6},
      {"10012500000", FrequencyUnit::hz, 10012500000.0},
      {"10.012500108", FrequencyUnit::ghz, 10012500108.0},
      {"1.0012500108e1", FrequencyUnit::ghz, 10012500108.0},
      {"+2.40", FrequencyUnit::ghz, 2.4e9},
      {"-2", FrequencyUnit::ghz, -2e9},
      {".5", FrequencyUnit::mhz, 5e5},
      {"0.000", FrequencyUnit::ghz, 0.0},
      {"1e400", FrequencyUnit::hz, INFINITY},
      {"1e300", FrequencyUnit::ghz, INFINITY},
      {"1e-400", FrequencyUnit::hz, 0.0},
      {"0.0000001e-330", FrequencyUnit::ghz, 0.0},
      {"1e99999999999999999999", FrequencyUnit::hz, INFINITY},
  };
  for (const auto& c : cases) {
    double hz = -1.0;
    EXPECT_TRUE(decimal_hz(c.text, c.unit, hz)) << c.text;
    EXPECT_EQ(hz, c.hz) << c.text;
  }
  EXPECT_NE(0.534 * 1e9, 534e6);  // the binary round trip the reading avoids
  // The whole text must be one decimal number: a unit, a blank on either side or an exponent
  // without digits is refused, and the output is left alone.
  for (const char* bad : {"", "GHz", "1.2.3", "1e", "2GHz", "0x10", "nan", " 1", "1 "}) {
    double hz = 7.0;
    EXPECT_FALSE(decimal_hz(bad, FrequencyUnit::ghz, hz)) << bad;
    EXPECT_EQ(hz, 7.0) << bad;
  }
  std::mt19937_64 random(20250101);
  // At most 12 digits, well within the 15 that a double keeps, so the digits can be recovered
  // after the conversion.
  std::uniform_int_distribution<long long> mantissa(1, 999999999999LL);
  std::uniform_int_distribution<int> point(0, 12);
  const FrequencyUnit units[] = {FrequencyUnit::hz, FrequencyUnit::khz, FrequencyUnit::mhz,
                                 FrequencyUnit::ghz};
  for (int i = 0; i < 20000; ++i) {
    // A decimal of up to 12 digits with the point anywhere in it.
    char digits[40];
    const long long m = mantissa(random);
    const int decimals = point(random);
    // Becomes ten to the number of decimals, at most 1e12, which splits m into the parts before
    // and after the point.
    long long scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    // The padding keeps zeros right after the point: m = 1005 with 3 decimals gives "1.005" and
    // not "1.5". With no decimals the remainder is 0 and the text ends in ".0".
    std::snprintf(digits, sizeof digits, "%lld.%0*lld", m / scale, decimals, m % scale);
    for (const FrequencyUnit unit : units) {
      double hz = 0.0;
      ASSERT_TRUE(decimal_hz(digits, unit, hz)) << digits;
      // Relies on the units being numbered 0 to 3 from Hz to GHz, so three times the number is the
      // power of ten.
      const std::string scaled =
          std::string(digits) + "e" + std::to_string(3 * static_cast<int>(unit));
      ASSERT_EQ(hz, std::strtod(scaled.c_str(), nullptr)) << digits << " " << unit_name(unit);
      // Shown again with the digits written (at most 12 significant digits).
      const std::string shown = touchstone_frequency(hz, unit);
      // Compared as numbers, because the spelling may differ: "1234.0" need not come back with its
      // final zero.
      ASSERT_EQ(std::strtod(shown.c_str(), nullptr), std::strtod(digits, nullptr))
          << digits << " " << shown;
    }
  }
}

// The unit's exponent appended to the text: strtod then scales in decimal,
// correctly rounded, which is the exact reading of the text.
double read_scaled(const std::string& text, FrequencyUnit unit) {
  // Looks for a small e, the form the expected texts below use for exponents.
  const std::size_t e = text.find('e');
  int exponent = 3 * static_cast<int>(unit);
  // Adds the text's own exponent to the unit's. For "1.25e-8" in GHz that is 9 - 8 = 1, so the
  // text read is "1.25e1", which is 12.5 Hz.
  if (e != std::string::npos) exponent += std::atoi(text.c_str() + e + 1);
  // Without an exponent e is npos, and substr then returns the whole text.
  const std::string scaled = text.substr(0, e) + "e" + std::to_string(exponent);
  return std::strtod(scaled.c_str(), nullptr);
}

// The table also fixes when an exponent is used: 0.00125 is written out, while 1.25e-8 and 1e20
// keep the short form.
TEST(TouchstoneFrequency, ShortestDigitsShiftedToTheUnit) {
  const struct {
    double hz;
    FrequencyUnit unit;
    const char* text;
  } cases[] = {
      {1.95e9, FrequencyUnit::ghz, "1.95"},    {400e6, FrequencyUnit::mhz, "400"},
      {400e6, FrequencyUnit::ghz, "0.4"},      {534e6, FrequencyUnit::ghz, "0.534"},
      {2e9, FrequencyUnit::hz, "2000000000"},  {1.5e3, FrequencyUnit::khz, "1.5"},
      {2.4e9, FrequencyUnit::mhz, "2400"},     {12.5, FrequencyUnit::ghz, "1.25e-8"},
      {1e20, FrequencyUnit::hz, "1e20"},       {1.25e-3, FrequencyUnit::ghz, "1.25e-12"},
      {1.25e-3, FrequencyUnit::hz, "0.00125"}, {123456789.0, FrequencyUnit::khz, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(touchstone_frequency(c.hz, c.unit), c.text) << c.hz;

  // Bench grids and any double, in every unit: the text read in decimal is
  // hz exactly; read as scikit-rf reads it (the double times the unit), hz
  // within one unit in the last place.
  const FrequencyUnit units[] = {FrequencyUnit::hz, FrequencyUnit::khz, FrequencyUnit::mhz,
                                 FrequencyUnit::ghz};
  std::vector<double> frequencies;
  // Steps of 1 MHz from 400 MHz to 2 GHz; the next loop takes steps of 10 MHz from 100 MHz to 40
  // GHz.
  for (int i = 0; i < 1601; ++i) frequencies.push_back(400e6 + i * 1e6);
  for (int i = 0; i < 3991; ++i) frequencies.push_back(100e6 + i * 10e6);
  std::mt19937_64 random(20240915);
  // Drawing the exponent evenly gives each decade from 0.001 Hz to 1e13 Hz the same share of the
  // samples.
  std::uniform_real_distribution<double> exponent(-3.0, 13.0);
  for (int i = 0; i < 20000; ++i) frequencies.push_back(std::pow(10.0, exponent(random)));
  for (const double hz : frequencies) {
    for (const FrequencyUnit unit : units) {
      const std::string text = touchstone_frequency(hz, unit);
      ASSERT_EQ(read_scaled(text, unit), hz) << text << " " << unit_name(unit) << " for " << hz;
      // The written number is first rounded to a double and then multiplied, so two roundings can
      // add up and exact equality cannot be asked for here.
      const double multiplied = std::strtod(text.c_str(), nullptr) * hz_per_unit(unit);
      // The distance from hz to the next larger double is one unit in the last place at that size.
      ASSERT_LE(std::fabs(multiplied - hz), std::nextafter(hz, INFINITY) - hz)
          << text << " " << unit_name(unit) << " for " << hz;
      // Room for 17 significant digits, a point and an exponent such as "e-12", which together
      // make 22.
      ASSERT_LE(text.size(), 24u) << text;
    }
  }
}

TEST(FrequencyUnits, NamesFactorsAndConversion) {
  FrequencyUnit unit = FrequencyUnit::hz;
  for (const char* word : {"GHZ", "ghz", "GHz", "gHZ"}) {
    EXPECT_TRUE(parse_frequency_unit(word, unit));
    EXPECT_EQ(unit, FrequencyUnit::ghz);
  }
  // The whole word has to match apart from letter case: a shortened unit, an extra letter or a
  // leading blank is refused.
  for (const char* word : {"", "G", "GH", "GHzz", "THz", " GHz", "Hertz"}) {
    EXPECT_FALSE(parse_frequency_unit(word, unit)) << word;
  }
  EXPECT_STREQ(unit_name(FrequencyUnit::khz), "kHz");
  EXPECT_EQ(hz_to_unit(1.95e9, FrequencyUnit::mhz), 1950.0);
  EXPECT_EQ(display_unit(999.0), FrequencyUnit::hz);
  // The limits belong to the larger unit: exactly 1e3 Hz is already shown in kHz and exactly 1e9
  // Hz in GHz, while 999 Hz stays in Hz.
  EXPECT_EQ(display_unit(1e3), FrequencyUnit::khz);
  EXPECT_EQ(display_unit(5e8), FrequencyUnit::mhz);
  EXPECT_EQ(display_unit(1e9), FrequencyUnit::ghz);
}

}  // namespace
}  // namespace nf::report
