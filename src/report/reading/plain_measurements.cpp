// Lines of three plain decimals, scanned without the free-form reader.
#include "report/reading/plain_measurements.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "services/real.h"
#include "services/real_double.h"

namespace nf::report {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// One line without its LF (a CR before the LF still there when ended).
bool PlainScanner::line(std::string_view bytes) {
  ++line_;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  if (static_cast<std::size_t>(end - p) > kPlainLineBytes) return false;
  Real values[3];
  int count = 0;
  for (;;) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end) break;
    if (count == 3) return false;
    // A plain decimal: an optional sign, digits with at most one point, at
    // least one digit, up to the next blank. std::from_chars takes
    // exactly that after the sign (its fixed form; a first character that
    // is a digit or the point keeps out inf and nan) and gives the double
    // nearest to it, which is what the free-form reader gives for it
    // (plain_decimal_value where its digits are few, the clean form's
    // decimal_value otherwise: both the nearest double).
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (p == end || !(is_digit(*p) || *p == '.')) return false;
    double d = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, d, std::chars_format::fixed);
    if (r.ec != std::errc() || (r.ptr < end && !is_blank(*r.ptr))) return false;
    p = r.ptr;
    if (negative) d = -d;
    // The reader's refusals of a value, and its rounding to a single.
    if (!(d <= kLargestSingle && d >= -kLargestSingle) || !real_from_double(d, values[count])) {
      return false;
    }
    ++count;
  }
  if (count != 3 || values[0] < kZero || values[0] >= kOne) return false;
  if (out_.size() == static_cast<std::size_t>(kMaxMeasurements)) return false;
  Measurement& m = out_.emplace_back();
  m.mag = values[0];
  m.ang = values[1];
  m.Nfdb = values[2];
  m.line = line_;
  return true;
}

bool PlainScanner::take(std::string_view lines) {
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) return false;  // not a whole line
    const std::size_t next = end + 1;
    if (end > at && lines[end - 1] == '\r') --end;  // CR LF
    if (!line(lines.substr(at, end - at))) return false;
    at = next;
  }
  return true;
}

void PlainScanner::expect(std::size_t bytes, std::size_t of) {
  if (out_.empty() || bytes == 0 || of <= bytes) return;
  const double per_byte = static_cast<double>(out_.size()) / static_cast<double>(bytes);
  const double lines = per_byte * static_cast<double>(of) * 1.01 + 16.0;
  out_.reserve(static_cast<std::size_t>(std::min(lines, static_cast<double>(kMaxMeasurements))));
}

bool PlainScanner::finish(std::string_view last) {
  if (!last.empty() && !line(last)) return false;
  return out_.size() >= 4;
}

bool read_plain_measurements(std::string_view text, std::vector<Measurement>& out) {
  PlainScanner scanner(out);
  const std::size_t last_line_end = text.rfind('\n');
  const std::size_t rest = last_line_end == std::string_view::npos ? 0 : last_line_end + 1;
  return scanner.take(text.substr(0, rest)) && scanner.finish(text.substr(rest));
}

}  // namespace nf::report
