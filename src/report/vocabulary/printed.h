// Numbers in a printf format and text padded to a column: the pieces of the
// report's tables.
#pragma once

#include <cstddef>
#include <string>

namespace nf::report {

// value in format, one printf conversion of a double ("%.4f"); at most 63
// characters are kept. A format "%W.Pf" is printed by printed_fixed, to the
// same bytes.
std::string printed(const char* format, double value);

// text with blanks after it up to width characters (as it is when longer).
std::string padded(std::string text, std::size_t width);

}  // namespace nf::report
