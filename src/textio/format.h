// The format interpreter and the editing of fields.
#pragma once

#include <cstdint>

#include "services/real.h"

namespace nf {

// Called by begin_formatted: skips leading blanks, checks the opening
// parenthesis and resets the interpreter.
void format_start(const char* format, int format_length);
// Called by end_formatted: runs on with no item left (literals, X and "/" up
// to the next data element or the closing parenthesis).
void format_finish();

// Items of a formatted statement, in source order.
void write_real_item(Real value);
void write_integer_item(std::int32_t value);
void text_item(char* variable, int length);

// Pure field editors: write exactly width characters to out.
void edit_fixed(Real value, int width, int decimals, char* out);
void edit_integer(std::int32_t value, int width, char* out);

}  // namespace nf
