// A strict JSON check (RFC 8259) of a whole text, independent of the
// program's JSON writer: one value with optional white space around it, the
// grammar exactly (no comments, no trailing commas, no leading zeros, no
// NaN or Infinity), strings of well-formed UTF-8 (no overlong forms, no
// surrogate code points, nothing above U+10FFFF) without raw control
// characters, \u escapes that pair their surrogates, and no name twice in
// one object.
#pragma once

#include <string>
#include <string_view>

namespace nf::testing {

// Empty when text is one strict JSON value, else what is wrong and where.
std::string strict_json_error(std::string_view text);

}  // namespace nf::testing
