/*
 * Splits format text into elements, one per call, by advancing a cursor the caller owns; its
 * position is the only state carried from call to call. The opening parenthesis has to be consumed
 * first, and each element scan then starts where the previous one stopped. The whole-text parse
 * runs the same two scanners ahead of time and records each element with its fault and end
 * position, so replaying the record matches scanning directly. Faults are returned as codes, and
 * raising them is left to the interpreter, as is repeating groups.
 */
#include "textio/format_scan.h"

#include <cstddef>
#include <cstring>

namespace nf {
namespace {

bool at_end(const FormatCursor& cursor) {
  return cursor.position >= cursor.length;
}

void skip_blanks(FormatCursor& cursor) {
  while (!at_end(cursor) && cursor.text[cursor.position] == ' ') {
    ++cursor.position;
  }
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads an unsigned number (blanks between its digits are ignored). Returns
// false when no digit stands at the cursor; value is limit + 1 when the number
// exceeds limit.
bool scan_number(FormatCursor& cursor, int limit, int& value) {
  skip_blanks(cursor);
  if (at_end(cursor) || !is_digit(cursor.text[cursor.position])) {
    return false;
  }
  value = 0;
  while (!at_end(cursor) && is_digit(cursor.text[cursor.position])) {
    // Past the limit the value stays pinned while the remaining digits are consumed, so a long
    // digit run cannot overflow. With limit 255, "2561" goes 2, 25, 256 and stays at 256.
    if (value <= limit) {
      value = value * 10 + (cursor.text[cursor.position] - '0');
      if (value > limit) {
        value = limit + 1;
      }
    }
    ++cursor.position;
    skip_blanks(cursor);
  }
  return true;
}

// The width of an F, I or L element: present and not 0.
FailureCode scan_width(FormatCursor& cursor, FormatElement& element) {
  if (!scan_number(cursor, kMaxFieldWidth, element.width) || element.width == 0) {
    return FailureCode::format_zero_width;
  }
  return element.width > kMaxFieldWidth ? FailureCode::format_number_too_large : FailureCode::none;
}

}  // namespace

FailureCode scan_format_opening(FormatCursor& cursor) {
  skip_blanks(cursor);
  if (at_end(cursor) || cursor.text[cursor.position] != '(') {
    return FailureCode::format_no_opening;
  }
  ++cursor.position;
  return FailureCode::none;
}

// The count is read before the letter is known, so the order of the checks decides the fault: "0/"
// is a misplaced repeat, while "0Z" is a zero repeat, not an unknown element.
FailureCode scan_format_element(FormatCursor& cursor, FormatElement& element) {
  element = FormatElement{};
  int repeat = 0;
  const bool has_repeat = scan_number(cursor, kMaxFormatRepeat, repeat);
  skip_blanks(cursor);
  if (at_end(cursor)) {
    return FailureCode::format_no_closing;
  }
  const char letter = upper(cursor.text[cursor.position]);
  ++cursor.position;

  // Elements that take no repeat count.
  switch (letter) {
    case '/':
      element.kind = ElementKind::record_break;
      return has_repeat ? FailureCode::format_misplaced_repeat : FailureCode::none;
    case ',':
      element.kind = ElementKind::comma;
      return has_repeat ? FailureCode::format_misplaced_repeat : FailureCode::none;
    case ')':
      element.kind = ElementKind::group_close;
      return has_repeat ? FailureCode::format_misplaced_repeat : FailureCode::none;
    case '\'': {
      if (has_repeat) {
        return FailureCode::format_misplaced_repeat;
      }
      element.kind = ElementKind::literal;
      // The range is raw text with doubled apostrophes still in it; write_literal collapses them.
      // For ('it''s') it runs from 2 up to, but not including, 7.
      element.literal_begin = cursor.position;
      for (;;) {
        // The next apostrophe: the end of the literal, or the first of two.
        const void* apostrophe =
            at_end(cursor) ? nullptr
                           : std::memchr(cursor.text + cursor.position, '\'',
                                         static_cast<std::size_t>(cursor.length - cursor.position));
        if (apostrophe == nullptr) {
          cursor.position = cursor.length;
          return FailureCode::format_no_closing;
        }
        cursor.position = static_cast<int>(static_cast<const char*>(apostrophe) - cursor.text);
        // The bound comes first because the apostrophe may be the last character of the text.
        if (cursor.position + 1 < cursor.length && cursor.text[cursor.position + 1] == '\'') {
          cursor.position += 2;
          continue;
        }
        element.literal_end = cursor.position;
        ++cursor.position;
        return FailureCode::none;
      }
    }
    default:
      break;
  }

  if (has_repeat && repeat == 0) {
    return FailureCode::format_zero_repeat;
  }
  if (repeat > kMaxFormatRepeat) {
    return FailureCode::format_number_too_large;
  }
  element.repeat = has_repeat ? repeat : 1;

  switch (letter) {
    case '(':
      element.kind = ElementKind::group_open;
      return FailureCode::none;
    case 'X':
      element.kind = ElementKind::blanks;
      return FailureCode::none;
    case 'I':
      element.kind = ElementKind::integer;
      return scan_width(cursor, element);
    case 'L':
      element.kind = ElementKind::logical;
      return scan_width(cursor, element);
    case 'F': {
      element.kind = ElementKind::fixed;
      if (const FailureCode fault = scan_width(cursor, element); fault != FailureCode::none) {
        return fault;
      }
      skip_blanks(cursor);
      if (at_end(cursor) || cursor.text[cursor.position] != '.') {
        return FailureCode::format_no_decimals;
      }
      ++cursor.position;
      if (!scan_number(cursor, kMaxFieldWidth, element.decimals)) {
        return FailureCode::format_no_decimals;
      }
      return element.decimals > kMaxFieldWidth ? FailureCode::format_number_too_large
                                               : FailureCode::none;
    }
    case 'A': {
      element.kind = ElementKind::text;
      // A bare A is legal. text_item reads width 0 as the item's own length, so a written 0 must
      // be refused here.
      if (scan_number(cursor, kMaxFieldWidth, element.width)) {
        if (element.width == 0) {
          return FailureCode::format_zero_width;
        }
        if (element.width > kMaxFieldWidth) {
          return FailureCode::format_number_too_large;
        }
      }
      return FailureCode::none;
    }
    default:
      // E, D, G, P, S, B, T, H, ":" and every other character.
      return FailureCode::format_unknown_element;
  }
}

// Returns false only when the text or its element count exceeds the slot; the caller then scans
// directly. A malformed format still returns true, with its fault recorded.
bool parse_format(const char* text, int length, ParsedFormat& parsed) {
  // The slot may hold an older format, so its identity is cleared before the contents are
  // overwritten. An early return then leaves nothing for the cache lookup to match.
  parsed.text = nullptr;
  parsed.length = -1;
  parsed.count = 0;
  if (length < 0 || length > kMaxParsedFormatLength) {
    return false;
  }
  if (length > 0) {
    std::memcpy(parsed.copy, text, static_cast<std::size_t>(length));
  }
  FormatCursor cursor{text, length, 0};
  parsed.opening_fault = scan_format_opening(cursor);
  parsed.opening_end = cursor.position;
  if (parsed.opening_fault == FailureCode::none) {
    // The opening parenthesis counts as level 1. "(I3,2(F5.1))" gives six entries, the last being
    // the parenthesis that brings depth to 0; text after it is not scanned.
    int depth = 1;
    for (;;) {
      if (parsed.count == kMaxParsedElements) {
        return false;
      }
      ParsedElement& entry = parsed.elements[parsed.count++];
      entry.fault = scan_format_element(cursor, entry.element);
      entry.end = cursor.position;
      // The faulty entry is kept as the last one, so the fault is raised only when the interpreter
      // reaches it, after earlier elements have taken effect.
      if (entry.fault != FailureCode::none) {
        break;
      }
      if (entry.element.kind == ElementKind::group_open) {
        ++depth;
      } else if (entry.element.kind == ElementKind::group_close && --depth == 0) {
        break;
      }
    }
  }
  parsed.text = text;
  parsed.length = length;
  return true;
}

}  // namespace nf
