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

#include "textio/decimal_value.h"
#include "textio/units.h"

namespace nf {
namespace {

constexpr int kDataFormatClass = 14;
constexpr int kListDirectedClass = 17;
constexpr std::uint16_t kNotANumber = 1236;
constexpr std::uint16_t kAsteriskInParentheses = 1281;
constexpr std::uint16_t kSecondRepeatCount = 1282;
constexpr std::uint16_t kBadRepeatCount = 1283;
constexpr std::uint16_t kQuotedValue = 1283;
constexpr int kMaxToken = 132;
constexpr long kMaxRepeat = 65535;

enum class Separator : std::uint8_t { blank, comma, slash };
enum class TokenKind : std::uint8_t { plain, parenthesised, quoted };

struct FreeInputState {
  Separator last_separator = Separator::comma;
  std::uint16_t repeat_left = 0;
  char token[kMaxToken] = {};
  int token_length = 0;
  TokenKind kind = TokenKind::plain;
};

FreeInputState state;

[[noreturn]] void fail(std::uint16_t code, int failure_class) {
  fail_on_current_unit(code, failure_class);
}

void add_to_token(char c) {
  if (state.token_length == kMaxToken) {
    fail(kNotANumber, kDataFormatClass);
  }
  state.token[state.token_length++] = c;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The characters before an asterisk as a repeat count.
std::uint16_t repeat_count() {
  int i = 0;
  bool negative = false;
  if (state.token_length > 0 && (state.token[0] == '+' || state.token[0] == '-')) {
    negative = state.token[0] == '-';
    i = 1;
  }
  if (i == state.token_length) {
    fail(kBadRepeatCount, kListDirectedClass);
  }
  long count = 0;
  for (; i < state.token_length; ++i) {
    if (!is_digit(state.token[i])) {
      fail(kBadRepeatCount, kListDirectedClass);
    }
    if (count <= kMaxRepeat) {
      count = count * 10 + (state.token[i] - '0');
    }
  }
  if (negative || count < 1 || count > kMaxRepeat) {
    fail(kBadRepeatCount, kListDirectedClass);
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
void next_value() {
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
  bool at_line_end = line_ended();
  for (;;) {
    if (at_line_end) {
      end_record();
    }
    char c = ' ';
    get_chars(&c, 1);
    at_line_end = line_ended();

    if (state.kind == TokenKind::quoted) {
      if (apostrophe_pending) {
        if (c == '\'' && !at_line_end) {
          add_to_token('\'');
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
        add_to_token(c);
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
          fail(kAsteriskInParentheses, kListDirectedClass);
        }
        if (repeat_pending) {
          fail(kSecondRepeatCount, kListDirectedClass);
        }
        state.repeat_left = static_cast<std::uint16_t>(repeat_count() - 1);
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
    add_to_token(c);
  }
}

// Checks text against the number syntax and writes its clean form (sign,
// digits, point, "e", exponent sign and digits) to out. Blanks, tabs, CR and
// LF are ignored. Returns false when the text is no number.
bool clean_number(const char* text, int length, char* out) {
  int n = 0;
  int i = 0;
  auto skip_ignored = [&] {
    while (i < length &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    }
  };
  skip_ignored();
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    out[n++] = text[i++];
  }
  int digits = 0;
  bool point = false;
  for (;;) {
    skip_ignored();
    if (i < length && is_digit(text[i])) {
      out[n++] = text[i++];
      ++digits;
    } else if (i < length && text[i] == '.' && !point) {
      out[n++] = text[i++];
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i < length && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    out[n++] = 'e';
    skip_ignored();
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      out[n++] = text[i++];
    }
    int exponent_digits = 0;
    for (;;) {
      skip_ignored();
      if (i < length && is_digit(text[i])) {
        out[n++] = text[i++];
        ++exponent_digits;
      } else {
        break;
      }
    }
    if (exponent_digits == 0) {
      return false;
    }
  }
  out[n] = '\0';
  return i == length;
}

// The nearest single-precision pattern of a finite double of magnitude at
// most the largest single-precision value, ties to even; a result below the
// normal range is +0.
std::uint32_t narrow_to_single(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 31;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (exponent == 0) {
    return 0;  // zero, or far below the single-precision range
  }
  // 53-bit significand; keep 24 bits, rounding the 29 dropped ones.
  std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  std::uint64_t kept = significand >> 29;
  const std::uint64_t dropped = significand & ((std::uint64_t{1} << 29) - 1);
  const std::uint64_t half = std::uint64_t{1} << 28;
  if (dropped > half || (dropped == half && (kept & 1) != 0)) {
    ++kept;
  }
  int single_exponent = exponent - 1023 + 127;
  if (kept == (std::uint64_t{1} << 24)) {
    kept >>= 1;
    ++single_exponent;
  }
  if (single_exponent < 1) {
    return 0;
  }
  return sign | (static_cast<std::uint32_t>(single_exponent) << 23) |
         (static_cast<std::uint32_t>(kept) & 0x7FFFFFu);
}

}  // namespace

void begin_free_input(int unit) {
  begin_free_statement(unit);
  // A fresh statement state; the token's characters are not cleared, only
  // the first token_length of them are ever read.
  state.last_separator = Separator::comma;
  state.repeat_left = 0;
  state.token_length = 0;
  state.kind = TokenKind::plain;
}

void read_real_item(Real& item) {
  next_value();
  if (state.token_length == 0) {
    return;
  }
  if (state.kind == TokenKind::quoted) {
    fail(kQuotedValue, kListDirectedClass);
  }
  double value = 0;
  // A plain decimal (sign, digits, point) is its own clean form.
  if (!plain_decimal_value(state.token, state.token_length, value)) {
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
    char clean[2 * kMaxToken + 1];
    if (!clean_number(text, length, clean)) {
      fail(kNotANumber, kDataFormatClass);
    }
    value = decimal_value(clean);
  }
  constexpr double kLargestSingle = 3.4028234663852886e+38;
  if (!(value <= kLargestSingle && value >= -kLargestSingle)) {
    fail(kNotANumber, kDataFormatClass);
  }
  item = Real::from_bits(narrow_to_single(value));
}

// The rest of the current line is discarded.
void end_free_input() {
  end_statement();
}

}  // namespace nf
