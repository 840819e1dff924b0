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
#include "textio/units.h"

namespace nf {
namespace {

constexpr int kDataFormatClass = 14;
constexpr int kMaxLevels = 8;
constexpr std::uint16_t kOutputMismatch = 1244;
constexpr std::uint16_t kInputMismatch = 1240;

struct Level {
  int repeat_left = 0;  // passes of the group still to run after this one
  int repeat = 0;       // the group's repeat count
  int start = 0;        // just after its opening parenthesis
  bool held_data = false;
};

struct Interpreter {
  FormatCursor cursor;
  Direction direction = Direction::write;
  Level levels[kMaxLevels];
  int depth = 0;  // 1: the format's own parentheses
  // Where reversion restarts: the last closed level-2 group with a data
  // element, else the start of the format.
  int reversion_start = 0;
  int reversion_repeat = 0;
  bool reversion_in_group = false;
  bool data_used = false;
  FormatElement element;  // the data element found last
  int element_left = 0;   // items it still serves
};

Interpreter state;

[[noreturn]] void fail(int code) {
  fail_on_current_unit(static_cast<std::uint16_t>(code), kDataFormatClass);
}

void write_literal(const FormatElement& literal) {
  const char* text = state.cursor.text + literal.literal_begin;
  const int length = literal.literal_end - literal.literal_begin;
  // Without a doubled apostrophe the literal is its own text.
  if (std::memchr(text, '\'', static_cast<std::size_t>(length)) == nullptr) {
    put_chars(text, length);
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
      put_chars(piece, count);
      count = 0;
    }
  }
  if (count > 0) {
    put_chars(piece, count);
  }
}

void skip_input(int count) {
  char scratch[64];
  while (count > 0) {
    const int piece =
        count < static_cast<int>(sizeof scratch) ? count : static_cast<int>(sizeof scratch);
    get_chars(scratch, piece);
    count -= piece;
  }
}

// Closes the innermost inner group, or runs it once more.
void close_group() {
  Level& level = state.levels[state.depth - 1];
  if (level.repeat_left > 0) {
    --level.repeat_left;
    state.cursor.position = level.start;
    return;
  }
  const Level closed = level;
  --state.depth;
  if (closed.held_data) {
    state.levels[state.depth - 1].held_data = true;
    if (state.depth + 1 == 2) {
      state.reversion_start = closed.start;
      state.reversion_repeat = closed.repeat;
      state.reversion_in_group = true;
    }
  }
}

// The format's closing parenthesis met while an item waits: the record ends
// and the scan restarts at the reversion point.
void revert() {
  if (!state.data_used) {
    fail(kFaultNoDataElement);
  }
  end_record();
  state.depth = 1;
  state.cursor.position = state.reversion_start;
  if (state.reversion_in_group) {
    Level& group = state.levels[1];
    group.repeat = state.reversion_repeat;
    group.repeat_left = state.reversion_repeat - 1;
    group.start = state.reversion_start;
    group.held_data = true;
    state.depth = 2;
  }
}

// Runs the format to the next data element. With an item waiting the element
// is returned for it; without one (the statement's end) the scan stops in
// front of it, or at the closing parenthesis, and nullptr is returned.
const FormatElement* run_to_data_element(bool item_waiting) {
  if (state.element_left > 0) {
    if (!item_waiting) {
      return nullptr;
    }
    --state.element_left;
    return &state.element;
  }
  for (;;) {
    FormatElement element;
    if (const int fault = scan_format_element(state.cursor, element); fault != 0) {
      fail(fault);
    }
    switch (element.kind) {
      case ElementKind::literal:
        if (state.direction == Direction::read) {
          fail(kFaultLiteralOnInput);
        }
        write_literal(element);
        break;
      case ElementKind::blanks:
        if (state.direction == Direction::read) {
          skip_input(element.repeat);
        } else {
          put_blanks(element.repeat);
        }
        break;
      case ElementKind::record_break:
        end_record();
        break;
      case ElementKind::comma:
        break;
      case ElementKind::group_open: {
        if (state.depth == kMaxLevels) {
          fail(kFaultTooDeep);
        }
        Level& level = state.levels[state.depth++];
        level.repeat = element.repeat;
        level.repeat_left = element.repeat - 1;
        level.start = state.cursor.position;
        level.held_data = false;
        break;
      }
      case ElementKind::group_close:
        if (state.depth > 1) {
          close_group();
        } else if (!item_waiting) {
          return nullptr;
        } else {
          revert();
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

void format_start(const char* format, int format_length, Direction direction) {
  state = Interpreter{};
  state.cursor.text = format;
  state.cursor.length = format_length;
  state.direction = direction;
  if (const int fault = scan_format_opening(state.cursor); fault != 0) {
    fail(fault);
  }
  state.depth = 1;
  state.levels[0].repeat = 1;
  state.levels[0].start = state.cursor.position;
  state.reversion_start = state.cursor.position;
}

void format_start(const char* format, int format_length) {
  format_start(format, format_length, Direction::write);
}

void format_finish() {
  run_to_data_element(false);
}

void write_real_item(Real value) {
  const FormatElement& element = *run_to_data_element(true);
  if (element.kind != ElementKind::fixed) {
    fail(kOutputMismatch);
  }
  char field[kMaxFieldWidth];
  edit_fixed(value, element.width, element.decimals, field);
  put_chars(field, element.width);
}

void write_integer_item(std::int32_t value) {
  const FormatElement& element = *run_to_data_element(true);
  if (element.kind != ElementKind::integer) {
    fail(kOutputMismatch);
  }
  char field[kMaxFieldWidth];
  edit_integer(value, element.width, field);
  put_chars(field, element.width);
}

void text_item(char* variable, int length) {
  const FormatElement& element = *run_to_data_element(true);
  const bool input = state.direction == Direction::read;
  if (element.kind != ElementKind::text) {
    fail(input ? kInputMismatch : kOutputMismatch);
  }
  const int width = element.width == 0 ? length : element.width;
  if (input) {
    // The next width characters of the line: the item gets the first ones
    // followed by blanks when the field is narrower, the last ones when it
    // is wider.
    if (width <= length) {
      get_chars(variable, width);
      for (int i = width; i < length; ++i) {
        variable[i] = ' ';
      }
    } else {
      skip_input(width - length);
      get_chars(variable, length);
    }
  } else if (width <= length) {
    put_chars(variable, width);
  } else {
    put_blanks(width - length);
    put_chars(variable, length);
  }
}

}  // namespace nf
