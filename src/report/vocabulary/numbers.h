// Numbers of noisefit-report: the program's reals seen as machine values,
// shortest decimal forms, F fields and decimal arguments.
#pragma once

#include <string>
#include <string_view>

#include "services/complex.h"
#include "services/real.h"

namespace nf::report {

// The value a Real holds, exactly.
double to_double(Real value);
// The Real nearest to a double (values below the normal range give +0);
// a magnitude beyond the largest single value is refused with false.
bool nearest_real(double value, Real& out);

// The shortest decimal text that reads back as the same value (of the
// single-precision value for a Real, of the double otherwise).
std::string shortest(Real value);
std::string shortest(double value);

// A field of the F editing of the dialogue: exactly width characters.
std::string fixed_field(Real value, int width, int decimals);

// A double as printf's "%*.*f" prints it (width, decimals at most 17): the
// exact binary value rounded to decimals, right-aligned in width. Finite
// values through std::to_chars, the rest through snprintf.
std::string printed_fixed(double value, int width, int decimals);

// The same three forms written at out (room for kLongestPrinted
// characters), for tables built in one buffer: each returns the end of what
// it wrote.
inline constexpr int kLongestPrinted = 400;
char* put_shortest(char* out, Real value);
char* put_fixed_field(char* out, Real value, int width, int decimals);
char* put_printed_fixed(char* out, double value, int width, int decimals);

// A plain decimal number: optional sign, digits with at most one point
// (at least one digit), optional exponent e/E with optional sign and digits.
bool decimal_syntax(const std::string& text);

// A plain decimal number whose double is finite and whose single-precision
// value (rounded to nearest, below the normal range +0) is finite: value is
// that Real, number the double. The single is the one judged: a text beyond
// the largest double is refused, one that rounds to the largest single is not.
bool parse_decimal(const std::string& text, Real& value, double& number);

// How a word of a file reads as a number: a plain decimal number
// (decimal_syntax) whose double is finite and, unless the text is a zero,
// not a zero by underflow (subnormal values are numbers).
enum class DecimalReading { number, not_decimal, beyond_range, underflow };
DecimalReading read_finite_decimal(std::string_view text, double& value);
// The refusal of a word that is not a number, naming it in double quotes:
// "\"0x10\" is not a finite decimal number", "\"1e999\" is beyond the
// range of a double", "\"1e-400\" underflows: ...".
std::string decimal_refusal(std::string_view text, DecimalReading reading);

}  // namespace nf::report
