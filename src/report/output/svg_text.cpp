// Text in the SVG drawings of noisefit-report.
#include "report/output/svg_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace nf::report {
namespace {

// The length of the valid UTF-8 sequence at text[at] (1 to 4), or 0 when
// the bytes there are not one: overlong forms, surrogates, code points above
// U+10FFFF, and U+FFFE and U+FFFF (not characters of XML) count as invalid.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // C0 and C1 are left out because they could only start overlong two-byte forms, so the length 2
  // case needs no check of its own further down.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop reads its
  // continuation bytes.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  if (length == 3 && code < 0x800) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  if (code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

// Advance widths in em, rounded up from the widest of the common sans-serif
// faces (DejaVu Sans is the widest for most).
double char_width_em(unsigned char c) {
  if (c >= '0' && c <= '9') return 0.64;
  if (c == ' ') return 0.33;
  if (c == '.' || c == ',' || c == ':' || c == ';' || c == '!' || c == '\'' || c == '|') {
    return 0.34;
  }
  // The narrow and wide letters must be tested before the ranges a-z and A-Z, which would give
  // them 0.64 or 0.80.
  if (c == 'i' || c == 'j' || c == 'l') return 0.30;
  if (c == 'f' || c == 't' || c == 'r') return 0.42;
  if (c == 'I' || c == 'J') return 0.40;
  if (c == 'm') return 0.98;
  if (c == 'w') return 0.82;
  if (c == 'M') return 0.87;
  if (c == 'W') return 1.0;
  if (c >= 'a' && c <= 'z') return 0.64;
  if (c >= 'A' && c <= 'Z') return 0.80;
  if (c == '(' || c == ')' || c == '[' || c == ']' || c == '/' || c == '-') return 0.40;
  if (c == '%' || c == '@' || c == '&') return 1.0;
  return 0.84;  // + = < > # and the rest
}

}  // namespace

double text_width(std::string_view text, double font_px) {
  double em = 0.0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequence_length(text, at);
    if (length <= 1) {
      // A byte that starts no valid sequence counts as one em and is stepped over alone, so the
      // loop moves on whatever the input.
      em += length == 1 ? char_width_em(static_cast<unsigned char>(text[at])) : 1.0;
      ++at;
    } else {
      em += 1.0;
      at += length;
    }
  }
  return em * font_px;
}

std::string text_fitting(std::string_view text, double font_px, double max_width) {
  if (text_width(text, font_px) <= max_width) return std::string(text);
  // Three dots take 1.02 em, about 13.3 px at font size 13. When max_width is less than that, room
  // is negative, no character fits and the result is the dots alone, wider than max_width.
  const double room = max_width - text_width("...", font_px);
  std::size_t at = 0;
  double used = 0.0;
  while (at < text.size()) {
    // Whole sequences are taken, so the cut never splits a valid character; the minimum of 1 keeps
    // the loop moving past an invalid byte.
    const std::size_t length = std::max<std::size_t>(1, sequence_length(text, at));
    const double width = text_width(text.substr(at, length), font_px);
    if (used + width > room) break;
    used += width;
    at += length;
  }
  return std::string(text.substr(0, at)) + "...";
}

bool boxes_overlap(const Box& a, const Box& b) {
  // The comparisons are strict, so boxes that only share an edge do not overlap.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool overlaps_any(const Box& box, const std::vector<Box>& boxes) {
  for (const Box& other : boxes) {
    if (boxes_overlap(box, other)) return true;
  }
  return false;
}

Box text_box(double x, double y, std::string_view text, double font_px, Anchor anchor) {
  const double width = text_width(text, font_px);
  double left = x;
  if (anchor == Anchor::middle) left = x - width / 2.0;
  if (anchor == Anchor::end) left = x - width;
  // y is the baseline and grows downwards: at font size 10 and y = 100 the box runs from 90.5 to
  // 102.5.
  return Box{left, y - 0.95 * font_px, left + width, y + 0.25 * font_px};
}

std::string svg_number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", value);
  // No "-0.00".
  if (text[0] == '-' && std::string_view(text).find_first_not_of("-0.") == std::string_view::npos) {
    return std::string(text + 1);
  }
  return text;
}

std::string svg_text_element(double x, double y, std::string_view text, const char* css_class,
                             Anchor anchor) {
  std::string out =
      "  <text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" class=\"" + css_class + "\"";
  // Anchor::start writes no attribute, since start is SVG's default.
  if (anchor == Anchor::middle) out += " text-anchor=\"middle\"";
  if (anchor == Anchor::end) out += " text-anchor=\"end\"";
  return out + ">" + xml_text(text) + "</text>\n";
}

}  // namespace nf::report
