// Numbers in a printf format and text padded to a column (printed.h).
#include "report/vocabulary/printed.h"

#include <cstdio>

namespace nf::report {

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace nf::report
