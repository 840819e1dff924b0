// Lines of three plain decimals, scanned without the free-form reader.
#include "report/reading/plain_measurements.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "report/vocabulary/parallel_blocks.h"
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

// Whole lines of at least this many bytes are scanned in pieces side by side.
constexpr std::size_t kSideBySideBytes = std::size_t{64} << 10;
// The pieces per thread: a thread that meets longer lines takes fewer.
constexpr std::size_t kPiecesPerWorker = 2;

// One line without its LF (a CR before the LF still there when ended) as a
// measurement of line number `number`; false when it is not plain.
bool plain_line(std::string_view bytes, long number, Measurement& m) {
  if (bytes.size() > kPlainLineBytes) return false;
  Real values[3];
  if (!plain_values(bytes, 3, values, nullptr)) return false;
  if (values[0] < kZero || values[0] >= kOne) return false;
  m.mag = values[0];
  m.ang = values[1];
  m.Nfdb = values[2];
  m.line = number;
  return true;
}

// The lines of `lines` (each ended by LF) into out, one measurement each,
// the first numbered first_number; false at the first that is not plain or
// not whole.
bool plain_lines(std::string_view lines, long first_number, Measurement* out) {
  std::size_t at = 0;
  long number = first_number;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) return false;  // not a whole line
    const std::size_t next = end + 1;
    if (end > at && lines[end - 1] == '\r') --end;  // CR LF
    if (!plain_line(lines.substr(at, end - at), number, *out)) return false;
    ++out;
    ++number;
    at = next;
  }
  return true;
}

}  // namespace

bool plain_values(std::string_view line, int count, Real* values, std::string_view* first) {
  const char* p = line.data();
  const char* end = p + line.size();
  int found = 0;
  for (;;) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end) break;
    if (found == count) return false;
    // A plain decimal: an optional sign, digits with at most one point, at
    // least one digit, up to the next blank. std::from_chars takes
    // exactly that after the sign (its fixed form; a first character that
    // is a digit or the point keeps out inf and nan) and gives the double
    // nearest to it, which is what the free-form reader gives for it
    // (plain_decimal_value where its digits are few, the clean form's
    // decimal_value otherwise: both the nearest double).
    const char* const begin = p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (p == end || !(is_digit(*p) || *p == '.')) return false;
    double d = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, d, std::chars_format::fixed);
    if (r.ec != std::errc() || (r.ptr < end && !is_blank(*r.ptr))) return false;
    p = r.ptr;
    if (negative) d = -d;
    // The reader's refusals of a value, and its rounding to a single.
    if (!(d <= kLargestSingle && d >= -kLargestSingle) || !real_from_double(d, values[found])) {
      return false;
    }
    if (found == 0 && first != nullptr) {
      *first = std::string_view(begin, static_cast<std::size_t>(p - begin));
    }
    ++found;
  }
  return found == count;
}

bool PlainScanner::line(std::string_view bytes) {
  if (out_.size() == static_cast<std::size_t>(kMaxMeasurements)) return false;
  Measurement m;
  if (!plain_line(bytes, line_ + 1, m)) return false;
  ++line_;
  out_.push_back(m);
  return true;
}

bool PlainScanner::take(std::string_view lines) {
  // Every line is a measurement: the pieces (whole lines each; one for a
  // short run) are counted, then each scanned into its own measurements'
  // places, side by side.
  const std::size_t wanted =
      lines.size() < kSideBySideBytes
          ? 1
          : std::max<std::size_t>(1,
                                  static_cast<std::size_t>(available_workers()) * kPiecesPerWorker);
  std::vector<std::string_view> pieces;
  pieces.reserve(wanted);
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = std::min(lines.size(), at + (lines.size() + wanted - 1) / wanted);
    end = lines.find('\n', end == 0 ? 0 : end - 1);
    if (end == std::string_view::npos) return false;  // not a whole line
    pieces.push_back(lines.substr(at, end + 1 - at));
    at = end + 1;
  }
  std::vector<std::size_t> first(pieces.size() + 1, 0);
  for_each_block(pieces.size(), 1, [&](std::size_t k, std::size_t) {
    first[k + 1] = static_cast<std::size_t>(std::count(pieces[k].begin(), pieces[k].end(), '\n'));
  });
  for (std::size_t k = 0; k < pieces.size(); ++k) first[k + 1] += first[k];
  const std::size_t before = out_.size();
  if (first.back() > static_cast<std::size_t>(kMaxMeasurements) - before) return false;
  out_.resize(before + first.back());
  std::vector<char> plain(pieces.size(), 0);
  for_each_block(pieces.size(), 1, [&](std::size_t k, std::size_t) {
    plain[k] = plain_lines(pieces[k], line_ + 1 + static_cast<long>(first[k]),
                           out_.data() + before + first[k]);
  });
  if (std::find(plain.begin(), plain.end(), 0) != plain.end()) return false;
  line_ += static_cast<long>(first.back());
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
