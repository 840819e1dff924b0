// Numbers in a printf format and text padded to a column (printed.h).
#include "report/vocabulary/printed.h"

#include <cstdio>

#include "report/vocabulary/numbers.h"

namespace nf::report {
namespace {

// The width and decimals of a format that is "%<width>.<decimals>f" and
// nothing else (decimals at most 17).
bool fixed_format(const char* format, int& width, int& decimals) {
  if (*format++ != '%') return false;
  width = 0;
  while (*format >= '0' && *format <= '9' && width < 100) width = 10 * width + (*format++ - '0');
  if (*format++ != '.') return false;
  decimals = 0;
  const char* const first = format;
  while (*format >= '0' && *format <= '9' && decimals < 100) {
    decimals = 10 * decimals + (*format++ - '0');
  }
  return format != first && decimals <= 17 && format[0] == 'f' && format[1] == '\0';
}

}  // namespace

std::string printed(const char* format, double value) {
  // The report's commonest form without the C library's format machinery.
  int width = 0;
  int decimals = 0;
  char text[64];
  if (fixed_format(format, width, decimals)) {
    std::string out = printed_fixed(value, width, decimals);
    if (out.size() >= sizeof text) out.resize(sizeof text - 1);
    return out;
  }
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace nf::report
