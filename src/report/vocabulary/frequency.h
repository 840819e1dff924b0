// Frequencies of noisefit-report: the units Hz, kHz, MHz and GHz, frequency
// arguments such as "2GHz" or "1950MHz", conversion into the unit of a file,
// and the forms a frequency is shown in (a label, a Touchstone number).
//
// A frequency is held as a double in Hz, the one nearest to the decimal
// written times its unit's power of ten: the digits are scaled in decimal,
// never multiplied in binary, so "0.534" in GHz and "534" in MHz are the same
// double (534000000), and every frequency written with up to 15 significant
// digits is shown again with the digits it was written with. Two frequencies
// are the same when their doubles are equal (same_frequency); nothing
// compares them with a tolerance.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nf::report {

enum class FrequencyUnit { hz, khz, mhz, ghz };

// Hz per unit: 1, 1e3, 1e6, 1e9.
double hz_per_unit(FrequencyUnit unit);
// "Hz", "kHz", "MHz", "GHz".
const char* unit_name(FrequencyUnit unit);
// A unit word in any letter case ("ghz", "GHz", "GHZ"); false for anything else.
bool parse_frequency_unit(std::string_view word, FrequencyUnit& unit);

// A frequency argument: a decimal number (optional sign, digits with at most
// one point, optional exponent) followed directly, without a blank, by an
// optional unit in any letter case: "2GHz", "1950MHz", "2e9Hz", "2.4ghz". A
// bare number is in bare_unit. On success hz holds the frequency in Hz; on
// failure error holds one line naming the text and what is wrong: not a
// number, an unknown unit, not finite, not above zero.
bool parse_frequency(std::string_view text, FrequencyUnit bare_unit, double& hz,
                     std::string& error);

// A frequency as given on the command line (--freq): the decimal number as
// written and, when one followed it, its unit.
struct GivenFrequency {
  std::string decimal;  // empty: none given
  bool has_unit = false;
  FrequencyUnit unit = FrequencyUnit::ghz;  // when has_unit
  bool given() const { return !decimal.empty(); }
  // In Hz (decimal_hz), a bare number taken in bare_unit.
  double hz(FrequencyUnit bare_unit) const;
};

// parse_frequency's reading, keeping the number as written and its unit.
bool parse_frequency(std::string_view text, FrequencyUnit bare_unit, GivenFrequency& given,
                     std::string& error);

// The frequency of the decimal number text (optional sign, digits with at
// most one point, optionally e or E, a sign and digits) in unit, in Hz: the
// double nearest to the exact value. A value beyond the range of a double is
// infinite, one below it zero. False, hz untouched, when text is no such
// number.
bool decimal_hz(std::string_view text, FrequencyUnit unit, double& hz);

// Whether two frequencies in Hz, each read by decimal_hz, are the same.
bool same_frequency(double a_hz, double b_hz);

// A frequency in Hz as a number in the given unit.
double hz_to_unit(double hz, FrequencyUnit unit);

// The unit a frequency is best shown in: the largest whose value is at least 1
// (Hz below 1 kHz).
FrequencyUnit display_unit(double hz);

// A frequency for people: its digits as written (the shortest decimal of
// the double, touchstone_frequency) in its display unit, a blank and the unit
// ("1.95 GHz", "400 MHz", "10.0125000108 GHz").
std::string format_frequency(double hz);

// "1 frequency", "3 frequencies".
std::string frequency_count(std::size_t count);

// A range of frequencies for people: "534 MHz" when both ends are the same,
// else "0.8 GHz to 2 GHz".
std::string frequency_range(double low_hz, double high_hz);

// A frequency as a number in the unit of a Touchstone file: the shortest
// decimal digits that read back as hz, the point moved by the unit's power of
// ten ("0.534" for 534 MHz in GHz, "2000000000" for 2 GHz in Hz); plain
// digits from 1e-5 to below 1e16, an exponent beyond. The text is exact as a
// decimal: a reader that scales by the power of ten in decimal gets hz back;
// one that multiplies the double read by 1e3, 1e6 or 1e9 (as scikit-rf does)
// gets hz within one unit in the last place, as from any writer, since not
// every double is a double times those factors (0.534 * 1e9 is not 534e6).
std::string touchstone_frequency(double hz, FrequencyUnit unit);

}  // namespace nf::report
