// The format interpreter and the editing of fields.
#pragma once

#include <cstdint>

#include "services/real.h"
#include "textio/direction.h"
#include "textio/run.h"

namespace nf {

// A formatted statement on a connected unit (begin_statement and
// end_statement of units.h around the format interpreter): the format text
// goes to the interpreter.
void begin_formatted(Run& run, int unit, Direction direction, const char* format,
                     int format_length);
void end_formatted(Run& run);

// Called by begin_formatted: skips leading blanks, checks the opening
// parenthesis and resets the interpreter.
void format_start(Run& run, const char* format, int format_length);
// The same for a statement of the given direction: the two-argument form is
// that of a WRITE statement. A READ statement must say so, because blanks
// (nX) skip input and literals are refused on input.
void format_start(Run& run, const char* format, int format_length, Direction direction);
// Called by end_formatted: runs on with no item left (literals, X and "/" up
// to the next data element or the closing parenthesis).
void format_finish(Run& run);

// Items of a formatted statement, in source order.
void write_real_item(Run& run, Real value);
void write_integer_item(Run& run, std::int32_t value);
void text_item(Run& run, char* variable, int length);

// Pure field editors: write exactly width characters to out.
void edit_fixed(Real value, int width, int decimals, char* out);
void edit_integer(std::int32_t value, int width, char* out);

// The decimal form of a value as F editing sees it: value = 0.D1D2... times
// 10 to the power exponent, D1 not 0, from the exact decimal expansion of the
// stored value rounded to at most 16 significant digits (halves away from
// zero), trailing zeros dropped. Zero (exponent field 0) is the single digit
// 0 with exponent 0 and no sign.
struct DecimalDigits {
  char digits[16] = {};  // '0' to '9'
  int count = 0;
  int exponent = 0;
  bool negative = false;
};
DecimalDigits decimal_digits(Real value);

}  // namespace nf
