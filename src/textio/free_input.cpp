// Free-form input of reals: value tokens are cut out of the input lines one
// character at a time and converted by the number syntax.
//
// Choices of this program:
// - a token longer than 132 characters fails with class 14 "Data format",
//   code 1236, as soon as its 133rd character arrives;
// - a repeat count below 1 or above 65535, and every repeat count that is not
//   a plain optionally signed decimal integer (the radix form base#digits
//   included), fails with class 17 "List directed", code 1283;
// - "-0" and every magnitude below the smallest normal value read as +0.
#include "textio/free_input.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/real_double.h"
#include "textio/decimal_value.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf {
namespace {

using detail::FreeReader;
using detail::kMaxToken;
using detail::Separator;
using detail::TokenKind;

constexpr long kMaxRepeat = 65535;

[[noreturn]] void fail(Run& run, FailureCode code, FailureClass failure_class) {
  fail_on_current_unit(run, code, failure_class);
}

void add_to_token(Run& run, char c) {
  FreeReader& state = run.reader;
  if (state.token_length == kMaxToken) {
    fail(run, FailureCode::not_a_number, FailureClass::data_format);
  }
  state.token[state.token_length++] = c;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The characters before an asterisk as a repeat count.
std::uint16_t repeat_count(Run& run) {
  const FreeReader& state = run.reader;
  int i = 0;
  bool negative = false;
  if (state.token_length > 0 && (state.token[0] == '+' || state.token[0] == '-')) {
    negative = state.token[0] == '-';
    i = 1;
  }
  if (i == state.token_length) {
    fail(run, FailureCode::bad_repeat_count, FailureClass::list_directed);
  }
  long count = 0;
  for (; i < state.token_length; ++i) {
    if (!is_digit(state.token[i])) {
      fail(run, FailureCode::bad_repeat_count, FailureClass::list_directed);
    }
    if (count <= kMaxRepeat) {
      count = count * 10 + (state.token[i] - '0');
    }
  }
  if (negative || count < 1 || count > kMaxRepeat) {
    fail(run, FailureCode::bad_repeat_count, FailureClass::list_directed);
  }
  return static_cast<std::uint16_t>(count);
}

Separator separator_of(char c) {
  if (c == ',') {
    return Separator::comma;
  }
  return c == '/' ? Separator::slash : Separator::blank;
}

// Cuts the next value token out of the input (an empty token is a null).
void next_value(Run& run) {
  FreeReader& state = run.reader;
  if (state.repeat_left != 0) {
    --state.repeat_left;
    return;
  }
  state.token_length = 0;
  state.kind = TokenKind::plain;
  if (state.last_separator == Separator::slash) {
    return;
  }
  bool repeat_pending = false;
  bool apostrophe_pending = false;  // inside a quoted token
  // Whether the current line is used up; only get_chars and end_record
  // change it, so it is asked once per character.
  bool at_line_end = line_ended(run);
  for (;;) {
    if (at_line_end) {
      end_record(run);
    }
    char c = ' ';
    get_chars(run, &c, 1);
    at_line_end = line_ended(run);

    if (state.kind == TokenKind::quoted) {
      if (apostrophe_pending) {
        if (c == '\'' && !at_line_end) {
          add_to_token(run, '\'');
          apostrophe_pending = false;
          continue;
        }
        state.last_separator = at_line_end ? Separator::blank : separator_of(c);
        return;
      }
      if (at_line_end) {
        continue;
      }
      if (c == '\'') {
        apostrophe_pending = true;
      } else {
        add_to_token(run, c);
      }
      continue;
    }

    switch (c) {
      case ' ':
      case '\t':
        if ((state.token_length == 0 && !repeat_pending) ||
            state.kind == TokenKind::parenthesised) {
          continue;
        }
        state.last_separator = Separator::blank;
        return;
      case '(':
        if (state.token_length == 0) {
          state.kind = TokenKind::parenthesised;
          continue;
        }
        break;
      case ')':
        if (state.kind == TokenKind::parenthesised) {
          state.last_separator = Separator::blank;
          return;
        }
        break;
      case '\'':
        if (state.token_length == 0) {
          state.kind = TokenKind::quoted;
          continue;
        }
        break;
      case '*': {
        if (state.kind == TokenKind::parenthesised) {
          fail(run, FailureCode::asterisk_in_parentheses, FailureClass::list_directed);
        }
        if (repeat_pending) {
          fail(run, FailureCode::second_repeat_count, FailureClass::list_directed);
        }
        state.repeat_left = static_cast<std::uint16_t>(repeat_count(run) - 1);
        repeat_pending = true;
        state.token_length = 0;
        continue;
      }
      case ',':
        if (state.token_length == 0 && !repeat_pending &&
            state.last_separator == Separator::blank) {
          state.last_separator = Separator::comma;
          continue;
        }
        if (state.kind == TokenKind::parenthesised) {
          break;
        }
        state.last_separator = Separator::comma;
        return;
      case '/':
        state.last_separator = Separator::slash;
        return;
      default:
        break;
    }
    add_to_token(run, c);
  }
}

// The clean form of a value text: blanks, tabs, CR and LF dropped wherever
// they stand, and the exponent letters E, e, D and d written as "e". Returns
// false when the clean form is no decimal number.
bool clean_number(const char* text, int length, char* out) {
  int n = 0;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    out[n++] = (c == 'E' || c == 'D' || c == 'd') ? 'e' : c;
  }
  out[n] = '\0';
  return is_decimal_number(out, n);
}

}  // namespace

void begin_free_input(Run& run, int unit) {
  begin_free_statement(run, unit);
  FreeReader& state = run.reader;
  // A fresh statement state; the token's characters are not cleared, only
  // the first token_length of them are ever read.
  state.last_separator = Separator::comma;
  state.repeat_left = 0;
  state.token_length = 0;
  state.kind = TokenKind::plain;
}

namespace {

// The value token in the clean form decimal_value converts (sign, digits,
// point, "e" exponent), into clean; false for a null value. A quoted token
// and a token that is no number fail.
bool clean_token(Run& run, char* clean) {
  const FreeReader& state = run.reader;
  if (state.token_length == 0) {
    return false;
  }
  if (state.kind == TokenKind::quoted) {
    fail(run, FailureCode::quoted_value, FailureClass::list_directed);
  }
  // A minus sign inside the mantissa starts an exponent: 1.5-3 is 1.5E-3.
  char text[2 * kMaxToken];
  int length = 0;
  bool exponent_letter = false;
  for (int i = 0; i < state.token_length; ++i) {
    const char c = state.token[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      exponent_letter = true;
    } else if (c == '-' && i > 0 && !exponent_letter) {
      text[length++] = 'E';
    }
    text[length++] = c;
  }
  if (!clean_number(text, length, clean)) {
    fail(run, FailureCode::not_a_number, FailureClass::data_format);
  }
  return true;
}

}  // namespace

void read_real_item(Run& run, Real& item) {
  next_value(run);
  const FreeReader& state = run.reader;
  double value = 0;
  // A plain decimal (sign, digits, point) is its own clean form.
  if (state.token_length == 0 || state.kind == TokenKind::quoted ||
      !plain_decimal_value(state.token, state.token_length, value)) {
    char clean[2 * kMaxToken + 1];
    if (!clean_token(run, clean)) {
      return;
    }
    value = decimal_value(clean);
  }
  if (!(value <= kLargestSingle && value >= -kLargestSingle) || !real_from_double(value, item)) {
    fail(run, FailureCode::not_a_number, FailureClass::data_format);
  }
}

void read_real_item(Run& run, Real& item, std::string& text) {
  next_value(run);
  const FreeReader& state = run.reader;
  double value = 0;
  // A plain decimal (sign, digits, point) is its own clean form.
  if (state.token_length > 0 && state.kind != TokenKind::quoted &&
      plain_decimal_value(state.token, state.token_length, value)) {
    if (!(value <= kLargestSingle && value >= -kLargestSingle) || !real_from_double(value, item)) {
      fail(run, FailureCode::not_a_number, FailureClass::data_format);
    }
    text.assign(state.token, static_cast<std::size_t>(state.token_length));
    return;
  }
  char clean[2 * kMaxToken + 1];
  if (!clean_token(run, clean)) {
    return;
  }
  // The clean form's value is the plain decimal's, bit for bit (both the
  // double nearest to the decimal), so item is what read_real_item gives.
  value = decimal_value(clean);
  if (!(value <= kLargestSingle && value >= -kLargestSingle) || !real_from_double(value, item)) {
    fail(run, FailureCode::not_a_number, FailureClass::data_format);
  }
  text = clean;
}

// The rest of the current line is discarded.
void end_free_input(Run& run) {
  end_statement(run);
}

}  // namespace nf
