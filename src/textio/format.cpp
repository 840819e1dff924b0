// The format interpreter: walks the format text of the open formatted
// statement between its items.
//
// Failures of a malformed format, all of class 14 "Data format":
//
//   code  situation
//   1200  the format does not begin with "(" (after leading blanks)
//   1201  a repeat count of 0
//   1202  a width of 0, or F, I or L without a width
//   1203  an F without its decimal count ("F5", "F5.")
//   1204  a quoted literal in a READ statement's format
//   1205  a repeat count before "/", ",", ")" or a literal
//   1206  more than 8 open parenthesis levels
//   1207  an element letter the interpreter does not know; E, D, G, P, S,
//         BN/BZ, T/TL/TR, H, ":" and double-quoted literals are refused so
//   1208  the end of the text before the closing parenthesis (also inside a
//         literal, or after a number)
//   1209  an item is waiting but the whole format holds no data element
//   1210  a repeat count above 32767, or a width or decimal count above 255
//
// An item whose type does not fit its element, also class 14:
//
//   1244  a real item under I, L or A; an integer item under F, L or A; a
//         character item under any element but A in a WRITE statement
//   1240  a character item under any element but A in a READ statement
//
// Data elements are F, I, L and A. L is recognised only so that a mismatch
// is reported as one: no item of the program is edited under it.
#include "textio/format.h"

#include <cstddef>
#include <cstring>

#include "textio/format_scan.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf {
namespace {

using detail::FormatInterpreter;
using detail::FormatLevel;

[[noreturn]] void fail(Run& run, FailureCode code) {
  fail_on_current_unit(run, code, FailureClass::data_format);
}

void write_literal(Run& run, const FormatElement& literal) {
  const FormatInterpreter& state = run.format;
  const char* text = state.cursor.text + literal.literal_begin;
  const int length = literal.literal_end - literal.literal_begin;
  // Without a doubled apostrophe the literal is its own text.
  if (std::memchr(text, '\'', static_cast<std::size_t>(length)) == nullptr) {
    put_chars(run, text, length);
    return;
  }
  char piece[64];
  int count = 0;
  for (int i = literal.literal_begin; i < literal.literal_end; ++i) {
    const char c = state.cursor.text[i];
    if (c == '\'') {
      ++i;  // a doubled apostrophe is one apostrophe
    }
    piece[count++] = c;
    if (count == static_cast<int>(sizeof piece)) {
      put_chars(run, piece, count);
      count = 0;
    }
  }
  if (count > 0) {
    put_chars(run, piece, count);
  }
}

void skip_input(Run& run, int count) {
  char scratch[64];
  while (count > 0) {
    const int piece =
        count < static_cast<int>(sizeof scratch) ? count : static_cast<int>(sizeof scratch);
    get_chars(run, scratch, piece);
    count -= piece;
  }
}

// Closes the innermost inner group, or runs it once more.
void close_group(Run& run) {
  FormatInterpreter& state = run.format;
  FormatLevel& level = state.levels[state.depth - 1];
  if (level.repeat_left > 0) {
    --level.repeat_left;
    state.cursor.position = level.start;
    state.index = level.start_index;
    return;
  }
  const FormatLevel closed = level;
  --state.depth;
  if (closed.held_data) {
    state.levels[state.depth - 1].held_data = true;
    if (state.depth + 1 == 2) {
      state.reversion_start = closed.start;
      state.reversion_index = closed.start_index;
      state.reversion_repeat = closed.repeat;
      state.reversion_in_group = true;
    }
  }
}

// The format's closing parenthesis met while an item waits: the record ends
// and the scan restarts at the reversion point.
void revert(Run& run) {
  FormatInterpreter& state = run.format;
  if (!state.data_used) {
    fail(run, FailureCode::format_no_data_element);
  }
  end_record(run);
  state.depth = 1;
  state.cursor.position = state.reversion_start;
  state.index = state.reversion_index;
  if (state.reversion_in_group) {
    FormatLevel& group = state.levels[1];
    group.repeat = state.reversion_repeat;
    group.repeat_left = state.reversion_repeat - 1;
    group.start = state.reversion_start;
    group.start_index = state.reversion_index;
    group.held_data = true;
    state.depth = 2;
  }
}

// The next element of the format: from its parsed elements, or scanned.
FailureCode next_element(FormatInterpreter& state, FormatElement& element) {
  if (state.parsed != nullptr && state.index < state.parsed->count) {
    const ParsedElement& entry = state.parsed->elements[state.index++];
    element = entry.element;
    state.cursor.position = entry.end;
    return entry.fault;
  }
  return scan_format_element(state.cursor, element);
}

// The parsed form of a format: the cached one with its address, length and
// text, or a fresh parse in the next slot; nullptr for a format too large to
// keep.
const ParsedFormat* parsed_format(Run& run, const char* format, int format_length) {
  detail::FormatCache& cache = run.format_cache;
  for (const ParsedFormat& parsed : cache.formats) {
    if (parsed.text == format && parsed.length == format_length &&
        (format_length == 0 ||
         std::memcmp(parsed.copy, format, static_cast<std::size_t>(format_length)) == 0)) {
      return &parsed;
    }
  }
  ParsedFormat& slot = cache.formats[cache.next];
  if (!parse_format(format, format_length, slot)) {
    return nullptr;
  }
  cache.next = (cache.next + 1) % detail::kCachedFormats;
  return &slot;
}

// Runs the format to the next data element. With an item waiting the element
// is returned for it; without one (the statement's end) the scan stops in
// front of it, or at the closing parenthesis, and nullptr is returned.
const FormatElement* run_to_data_element(Run& run, bool item_waiting) {
  FormatInterpreter& state = run.format;
  if (state.element_left > 0) {
    if (!item_waiting) {
      return nullptr;
    }
    --state.element_left;
    return &state.element;
  }
  for (;;) {
    FormatElement element;
    if (const FailureCode fault = next_element(state, element); fault != FailureCode::none) {
      fail(run, fault);
    }
    switch (element.kind) {
      case ElementKind::literal:
        if (state.direction == Direction::read) {
          fail(run, FailureCode::format_literal_on_input);
        }
        write_literal(run, element);
        break;
      case ElementKind::blanks:
        if (state.direction == Direction::read) {
          skip_input(run, element.repeat);
        } else {
          put_blanks(run, element.repeat);
        }
        break;
      case ElementKind::record_break:
        end_record(run);
        break;
      case ElementKind::comma:
        break;
      case ElementKind::group_open: {
        if (state.depth == detail::kMaxFormatLevels) {
          fail(run, FailureCode::format_too_deep);
        }
        FormatLevel& level = state.levels[state.depth++];
        level.repeat = element.repeat;
        level.repeat_left = element.repeat - 1;
        level.start = state.cursor.position;
        level.start_index = state.index;
        level.held_data = false;
        break;
      }
      case ElementKind::group_close:
        if (state.depth > 1) {
          close_group(run);
        } else if (!item_waiting) {
          return nullptr;
        } else {
          revert(run);
        }
        break;
      case ElementKind::fixed:
      case ElementKind::integer:
      case ElementKind::logical:
      case ElementKind::text:
        if (!item_waiting) {
          return nullptr;
        }
        state.data_used = true;
        state.levels[state.depth - 1].held_data = true;
        state.element = element;
        state.element_left = element.repeat - 1;
        return &state.element;
    }
  }
}

}  // namespace

void format_start(Run& run, const char* format, int format_length, Direction direction) {
  FormatInterpreter& state = run.format;
  state = FormatInterpreter{};
  state.cursor.text = format;
  state.cursor.length = format_length;
  state.direction = direction;
  state.parsed = parsed_format(run, format, format_length);
  FailureCode fault = FailureCode::none;
  if (state.parsed != nullptr) {
    fault = state.parsed->opening_fault;
    state.cursor.position = state.parsed->opening_end;
  } else {
    fault = scan_format_opening(state.cursor);
  }
  if (fault != FailureCode::none) {
    fail(run, fault);
  }
  state.depth = 1;
  state.levels[0].repeat = 1;
  state.levels[0].start = state.cursor.position;
  state.reversion_start = state.cursor.position;
}

void format_start(Run& run, const char* format, int format_length) {
  format_start(run, format, format_length, Direction::write);
}

void format_finish(Run& run) {
  run_to_data_element(run, false);
}

void write_real_item(Run& run, Real value) {
  const FormatElement& element = *run_to_data_element(run, true);
  if (element.kind != ElementKind::fixed) {
    fail(run, FailureCode::output_mismatch);
  }
  char field[kMaxFieldWidth];
  edit_fixed(value, element.width, element.decimals, field);
  put_chars(run, field, element.width);
}

void write_integer_item(Run& run, std::int32_t value) {
  const FormatElement& element = *run_to_data_element(run, true);
  if (element.kind != ElementKind::integer) {
    fail(run, FailureCode::output_mismatch);
  }
  char field[kMaxFieldWidth];
  edit_integer(value, element.width, field);
  put_chars(run, field, element.width);
}

void text_item(Run& run, char* variable, int length) {
  const FormatElement& element = *run_to_data_element(run, true);
  const bool input = run.format.direction == Direction::read;
  if (element.kind != ElementKind::text) {
    fail(run, input ? FailureCode::input_mismatch : FailureCode::output_mismatch);
  }
  const int width = element.width == 0 ? length : element.width;
  if (input) {
    // The next width characters of the line: the item gets the first ones
    // followed by blanks when the field is narrower, the last ones when it
    // is wider.
    if (width <= length) {
      get_chars(run, variable, width);
      for (int i = width; i < length; ++i) {
        variable[i] = ' ';
      }
    } else {
      skip_input(run, width - length);
      get_chars(run, variable, length);
    }
  } else if (width <= length) {
    put_chars(run, variable, width);
  } else {
    put_blanks(run, width - length);
    put_chars(run, variable, length);
  }
}

void begin_formatted(Run& run, int unit, Direction direction, const char* format,
                     int format_length) {
  begin_statement(run, unit, direction);
  format_start(run, format, format_length, direction);
}

void end_formatted(Run& run) {
  format_finish(run);
  end_statement(run);
}

}  // namespace nf
