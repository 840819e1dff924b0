// The value of a decimal number text, as the C library's strtod gives it.
#pragma once

namespace nf {

// Whether the length characters at text are a decimal number: an optional
// sign, digits with at most one point (at least one digit), then optionally
// "e" or "E", an optional sign and at least one digit, and nothing else.
bool is_decimal_number(const char* text, int length);

// text: an optional sign, digits with at most one point (at least one digit),
// then optionally "e", an optional sign and at least one digit, and nothing
// else. Returns the double nearest to its value (ties to even), bit for bit
// what strtod returns for it. Short texts, such as every number a user types
// or a measurement file holds, are converted exactly with one double
// operation; longer ones are left to strtod.
double decimal_value(const char* text);

// The same for the length characters at text when they are a plain decimal:
// an optional sign, then digits with at most one point, at least one digit.
// Returns false, leaving value alone, for any other text and for a plain
// decimal too long to convert exactly with one double operation.
bool plain_decimal_value(const char* text, int length, double& value);

}  // namespace nf
