// Lines of three plain decimals, scanned without the free-form reader.
#include "report/reading/plain_measurements.h"

#include <algorithm>
#include <cstring>

#include "services/real.h"
#include "services/real_double.h"
#include "textio/decimal_value.h"

namespace nf::report {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The value of the plain decimal text[0, length) in the program's numbers,
// as the free-form reader converts it (read_real_item); false where it is no
// plain decimal or the reader refuses its value.
bool plain_value(const char* text, int length, Real& value) {
  double d = 0.0;
  if (!plain_decimal_value(text, length, d)) return false;
  return d <= kLargestSingle && d >= -kLargestSingle && real_from_double(d, value);
}

}  // namespace

bool read_plain_measurements(std::string_view text, std::vector<Measurement>& out) {
  out.clear();
  // One measurement per line.
  std::size_t lines = 0;
  for (const char* at = text.data();
       (at = static_cast<const char*>(std::memchr(
            at, '\n', static_cast<std::size_t>(text.data() + text.size() - at)))) != nullptr;
       ++at) {
    ++lines;
  }
  out.reserve(std::min<std::size_t>(lines + 1, static_cast<std::size_t>(kMaxMeasurements)));
  const char* p = text.data();
  const char* const end = p + text.size();
  long line = 0;
  while (p < end) {
    ++line;
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    const char* next = line_end < end ? line_end + 1 : end;
    if (line_end < end && line_end > p && line_end[-1] == '\r') --line_end;  // CR LF
    if (static_cast<std::size_t>(line_end - p) > kPlainLineBytes) return false;
    Real values[3];
    int count = 0;
    for (;;) {
      while (p < line_end && is_blank(*p)) ++p;
      if (p == line_end) break;
      const char* token = p;
      while (p < line_end && !is_blank(*p)) ++p;
      if (count == 3 || !plain_value(token, static_cast<int>(p - token), values[count])) {
        return false;
      }
      ++count;
    }
    if (count != 3 || values[0] < kZero || values[0] >= kOne) return false;
    if (out.size() == static_cast<std::size_t>(kMaxMeasurements)) return false;
    Measurement& m = out.emplace_back();
    m.mag = values[0];
    m.ang = values[1];
    m.Nfdb = values[2];
    m.line = line;
    p = next;
  }
  return out.size() >= 4;
}

}  // namespace nf::report
