// Scanning of format texts: one element at a time, into a plain value.
//
// The scanner knows nothing about items or records; it reads the element at
// the cursor, checks its form and moves the cursor behind it. The format
// interpreter (format.cpp) decides what each element does.
#pragma once

#include <cstdint>

#include "services/failure_codes.h"

namespace nf {

enum class ElementKind : std::uint8_t {
  literal,       // 'text' (two apostrophes inside stand for one)
  blanks,        // nX
  fixed,         // Fw.d
  integer,       // Iw
  logical,       // Lw (recognised so that a mismatch is reported as one)
  text,          // A or Aw
  record_break,  // /
  comma,         // ,
  group_open,    // r( ... opening an inner group
  group_close,   // )
};

struct FormatElement {
  ElementKind kind = ElementKind::comma;
  int repeat = 1;  // the count written before the element, 1 when none
  int width = 0;   // 0 for A without a width
  int decimals = 0;
  int literal_begin = 0;  // literal: the text between the apostrophes,
  int literal_end = 0;    // doubled apostrophes still doubled
};

// Largest repeat count, and largest width or decimal count, of a format.
inline constexpr int kMaxFormatRepeat = 32767;
inline constexpr int kMaxFieldWidth = 255;

struct FormatCursor {
  const char* text = nullptr;
  int length = 0;
  int position = 0;
};

// Skips leading blanks and the opening parenthesis of the format.
// Returns FailureCode::none, or FailureCode::format_no_opening.
FailureCode scan_format_opening(FormatCursor& cursor);

// Reads the element at the cursor into element and moves behind it.
// Returns FailureCode::none, or the failure code of a malformed element
// (class "Data format").
FailureCode scan_format_element(FormatCursor& cursor, FormatElement& element);

// A format text scanned once: the opening, then its elements in order, each
// with the outcome of its scan and the position behind it, up to the format's
// own closing parenthesis or the first malformed element (the last one kept).
// The interpreter walks only these (a repeated group or a reversion goes back
// to an element after an opening parenthesis), so it never scans the text
// again.
inline constexpr int kMaxParsedElements = 32;
inline constexpr int kMaxParsedFormatLength = 128;

struct ParsedElement {
  FormatElement element;
  FailureCode fault = FailureCode::none;
  int end = 0;  // the cursor position behind the element
};

struct ParsedFormat {
  const char* text = nullptr;  // the format's address and length: the key
  int length = -1;
  char copy[kMaxParsedFormatLength] = {};  // its text, so a reused address is noticed
  FailureCode opening_fault = FailureCode::none;
  int opening_end = 0;  // the cursor position behind the opening parenthesis
  int count = 0;
  ParsedElement elements[kMaxParsedElements];
};

// Scans the whole format into parsed. False (parsed unusable) when the text
// is longer than kMaxParsedFormatLength or holds more than kMaxParsedElements
// elements before its end.
bool parse_format(const char* text, int length, ParsedFormat& parsed);

}  // namespace nf
