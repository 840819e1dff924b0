// Every failure code and failure class of the program, each written once.
//
// A unit failure carries a class (1 to 18, printed as the report's status)
// and a code from 1027 to 1298; an arithmetic or run-time failure a code from
// 2000 and no class. The message tables (failure.cpp) are keyed by these.
#pragma once

#include <cstdint>

namespace nf {

enum class FailureClass : std::uint16_t {
  none = 0,  // no class: the report prints no status
  hard_data = 1,
  device_name = 2,
  operation = 3,
  file_system = 4,
  device_offline = 5,
  lost_file = 6,
  file_name = 7,
  device_full = 8,
  unknown_device = 9,
  file_not_found = 10,
  protected_file = 11,
  file_in_use = 12,
  file_not_open = 13,
  data_format = 14,
  line_too_long = 15,
  locking = 16,
  list_directed = 17,
  blocking = 18,
};
inline constexpr int kFailureClassCount = 18;

enum class FailureCode : std::uint16_t {
  none = 0,
  // Unit failures.
  illegal_file_name = 1027,        // a character that no file name may hold
  device_full = 1028,              // fewer bytes written than asked for
  platform_error = 1030,           // a platform error e is 1030 + e
  format_no_opening = 1200,        // the format does not begin with "("
  format_zero_repeat = 1201,       // a repeat count of 0
  format_zero_width = 1202,        // a width of 0, or F, I or L without one
  format_no_decimals = 1203,       // an F without its decimal count
  format_literal_on_input = 1204,  // a literal in a READ statement's format
  format_misplaced_repeat = 1205,  // a repeat count before "/", ",", ")" or a literal
  format_too_deep = 1206,          // more than 8 open parenthesis levels
  format_unknown_element = 1207,   // an element letter the interpreter does not know
  format_no_closing = 1208,        // the text ends before the closing parenthesis
  format_no_data_element = 1209,   // an item waits but the format has no data element
  format_number_too_large = 1210,  // a repeat count, width or decimal count too large
  not_a_number = 1236,             // a value that is no number, or beyond single range
  input_mismatch = 1240,           // a character item under another element than A (READ)
  output_mismatch = 1244,          // an item under an element of another type (WRITE)
  after_end_of_file = 1255,        // a statement on a file past its end
  no_room_for_unit = 1268,         // no room for a new connection
  scratch_file = 1269,             // a scratch file asked for
  asterisk_in_parentheses = 1281,  // "*" inside a parenthesised value
  second_repeat_count = 1282,      // two repeat counts on one value
  bad_repeat_count = 1283,         // a repeat count out of range or not an integer
  quoted_value = 1283,             // a quoted string where a number is read
  end_of_file = 1298,              // end of file while a READ needs data
  // Arithmetic and run-time failures.
  stack_overflow = 2000,
  no_room_in_heap = 2001,
  heap_invalid = 2002,
  heap_interrupted = 2003,
  nil_pointer = 2031,
  uninitialized_pointer = 2032,
  invalid_pointer_range = 2033,
  pointer_to_disposed = 2034,
  dispose_sizes_unequal = 2035,
  unsigned_divide_by_zero = 2051,
  signed_divide_by_zero = 2052,
  unsigned_overflow = 2053,
  signed_overflow = 2054,
  integer_zero_to_negative_power = 2084,
  real_divide_by_zero = 2100,
  real_overflow = 2101,
  sin_cos_range = 2102,
  exp_range = 2103,
  sqrt_of_negative = 2104,
  ln_of_non_positive = 2105,
  trunc_round_range = 2106,
  arctan_zero = 2131,
  arcsin_arccos_range = 2132,
  negative_to_real_power = 2133,
  zero_to_negative_power = 2134,
  real_underflow = 2135,
  real_indefinite = 2136,
  missing_processor = 2137,
  denormal_detected = 2138,
  precision_loss = 2139,
  illegal_instruction = 2140,
  real_stack_overflow = 2145,
  long_divide_by_zero = 2200,
  long_overflow = 2201,
  long_to_negative_power = 2234,
};

// The code of platform error e: 1030 + e.
constexpr FailureCode platform_failure_code(int error) {
  return static_cast<FailureCode>(static_cast<int>(FailureCode::platform_error) + error);
}

constexpr std::uint16_t code_number(FailureCode code) {
  return static_cast<std::uint16_t>(code);
}

}  // namespace nf
