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

}  // namespace nf
