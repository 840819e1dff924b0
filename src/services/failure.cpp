// The failure report: message tables, the message of a unit failure, and the
// four lines written to standard output.
#include "services/failure.h"

#include <cstring>

namespace nf {
namespace {

// Class names of unit failures, by class number (FailureClass).
constexpr const char* kClassNames[kFailureClassCount + 1] = {
    "",
    "Hard data",
    "Device name",
    "Operation",
    "File system",
    "Device offline",
    "Lost file",
    "File name",
    "Device full",
    "Unknown device",
    "File not found",
    "Protected file",
    "File in use",
    "File not open",
    "Data format",
    "Line too long",
    "Locking",
    "List directed",
    "Blocking",
};

// One row of the table below, found by a linear search on code; the first match wins.
struct ArithMessage {
  FailureCode code;
  const char* text;
  bool word_built;  // word-built messages end with one blank after the last word
};

// Arithmetic and run-time failures.
constexpr ArithMessage kArithMessages[] = {
    {FailureCode::stack_overflow, "stack overflow", true},
    {FailureCode::no_room_in_heap, "no room in heap", true},
    {FailureCode::heap_invalid, "heap is invalid", true},
    {FailureCode::heap_interrupted, "heap allocator interrupted", true},
    {FailureCode::nil_pointer, "NIL Pointer Reference", false},
    {FailureCode::uninitialized_pointer, "Uninitialized Pointer", false},
    {FailureCode::invalid_pointer_range, "Invalid Pointer Range", false},
    {FailureCode::pointer_to_disposed, "Pointer To Disposed Var", false},
    {FailureCode::dispose_sizes_unequal, "Long DISPOSE Sizes Unequal", false},
    {FailureCode::unsigned_divide_by_zero, "unsigned divide by zero", true},
    {FailureCode::signed_divide_by_zero, "signed divide by zero", true},
    {FailureCode::unsigned_overflow, "unsigned math overflow", true},
    {FailureCode::signed_overflow, "signed math overflow", true},
    {FailureCode::integer_zero_to_negative_power, "integer zero to negative power", true},
    {FailureCode::real_divide_by_zero, "REAL divide by zero", true},
    {FailureCode::real_overflow, "REAL math overflow", true},
    {FailureCode::sin_cos_range, "SIN or COS argument range", true},
    {FailureCode::exp_range, "EXP argument range", true},
    {FailureCode::sqrt_of_negative, "SQRT of negative argument", true},
    {FailureCode::ln_of_non_positive, "LN of non-positive argument", true},
    {FailureCode::trunc_round_range, "TRUNC/ROUND argument range", true},
    {FailureCode::arctan_zero, "ARCTAN argument zero", true},
    {FailureCode::arcsin_arccos_range, "ARCSIN or ARCCOS of REAL > 1.0", true},
    {FailureCode::negative_to_real_power, "negative REAL to REAL power", true},
    {FailureCode::zero_to_negative_power, "REAL zero to negative power", true},
    {FailureCode::real_underflow, "REAL math underflow", true},
    {FailureCode::real_indefinite, "REAL Indefinite (uninitialized or previous error)", false},
    {FailureCode::missing_processor, "Missing Arithmetic Processor", false},
    {FailureCode::denormal_detected, "REAL Denormal Detected", false},
    {FailureCode::precision_loss, "REAL Precision Loss", false},
    {FailureCode::illegal_instruction,
     "REAL Arithmetic Processor Instruction Illegal or not Emulated", false},
    {FailureCode::real_stack_overflow, "REAL stack overflow", true},
    {FailureCode::long_divide_by_zero, "long integer divide by zero", true},
    {FailureCode::long_overflow, "long integer math overflow", true},
    {FailureCode::long_to_negative_power, "long integer to negative power", true},
};

// Stands between class name and file name, with its own blanks: "File not found", this text and
// the name form one sentence.
constexpr const char kJoin[] = " error in file ";
constexpr const char kNoUnit[] = "Operation error in runtime";

// Appends up to count characters, keeping the message within its limit.
void append(RunFailure& failure, const char* text, int count) {
  // Text beyond kMaxMessage is dropped silently, so the pieces appended first are the ones that
  // survive.
  for (int i = 0; i < count && failure.message_length < kMaxMessage; ++i) {
    failure.message[failure.message_length++] = text[i];
  }
  // The terminator goes after the last character even when the message is full, so the array needs
  // one place more than kMaxMessage.
  failure.message[failure.message_length] = '\0';
}

void append(RunFailure& failure, const char* text) {
  append(failure, text, static_cast<int>(std::strlen(text)));
}

// The location as the raising operation knows it; the step and the request
// are added by the frame that catches the failure.
Location location_of(RuntimeOp op, std::uint16_t unit, std::uint16_t line) {
  Location where;
  where.operation = static_cast<std::uint16_t>(op);
  where.unit = unit;
  where.line = line;
  return where;
}

// A number in a field of five characters: right-aligned decimal, or a blank
// and four upper-case hexadecimal digits.
int put_decimal(char* out, unsigned value) {
  // Starting from blanks gives the right alignment: 2100 becomes one blank and four digits. The
  // field has no terminating NUL.
  char digits[5] = {' ', ' ', ' ', ' ', ' '};
  int pos = 4;
  // The body runs at least once, so 0 prints as "0". The test on pos stops after five digits,
  // keeping only the lowest five of a larger value.
  do {
    digits[pos--] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && pos >= 0);
  std::memcpy(out, digits, 5);
  return 5;
}

int put_hex(char* out, unsigned value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out[0] = ' ';
  // Takes the highest of four hexadecimal digits first, with shifts of 12, 8, 4 and 0. Thus 0x1A2B
  // gives " 1A2B" and 6 gives " 0006"; bits above the low 16 are not shown.
  for (int i = 0; i < 4; ++i) out[1 + i] = kHex[(value >> (12 - 4 * i)) & 0xFu];
  return 5;
}

// Copies without the terminating NUL and returns the length, so that a caller can advance its
// write position by the result.
int put_text(char* out, const char* text) {
  const int n = static_cast<int>(std::strlen(text));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

}  // namespace

const char* failure_class_name(FailureClass failure_class) {
  const auto number = static_cast<int>(failure_class);
  // Number 0 and numbers outside the table give an empty name instead of an index out of bounds.
  if (number < 1 || number > kFailureClassCount) return "";
  return kClassNames[number];
}

const char* arith_failure_message(FailureCode code) {
  for (const ArithMessage& entry : kArithMessages) {
    if (entry.code == code) return entry.text;
  }
  // A null result means that the code has no row in the table; callers must test for it before
  // using the text.
  return nullptr;
}

// Builds the failure of a file operation and throws it, so control does not come back to the
// caller. The code is kept in both branches, but the class and the location depend on whether a
// unit is known.
void raise_unit_failure(FailureCode code, FailureClass failure_class, const FailedUnit* unit,
                        RuntimeOp op) {
  RunFailure failure;
  failure.code = code;
  if (unit == nullptr) {
    append(failure, kNoUnit);
    // Without a unit the class passed in is discarded, and the report therefore prints no Status
    // field.
    failure.failure_class = FailureClass::none;
    failure.location = location_of(op, 0, 0);
  } else {
    // The class name and the joining text are never cut; the name is.
    append(failure, failure_class_name(failure_class));
    append(failure, kJoin);
    // The name is taken by its stored length, not up to a NUL, and comes last so that the limit
    // shortens it and not the text before it.
    append(failure, unit->name, unit->name_length);
    failure.failure_class = failure_class;
    failure.location = location_of(op, unit->unit, unit->line);
  }
  // Runs before the throw, so it is given the complete failure before the stack unwinds and any
  // handler runs.
  end_owning_run(failure);
  throw failure;
}

// The counterpart for failures that concern no file: the text comes from the table, the unit and
// line are 0, and failure_class keeps its default. A code without a row still throws, with no text
// appended.
void raise_arith_failure(FailureCode code, RuntimeOp op) {
  RunFailure failure;
  failure.code = code;
  for (const ArithMessage& entry : kArithMessages) {
    if (entry.code == code) {
      append(failure, entry.text);
      // Keeps the trailing blank in the message itself: real_divide_by_zero yields "REAL divide by
      // zero " while nil_pointer ends at its last letter.
      if (entry.word_built) append(failure, " ");
      break;
    }
  }
  failure.location = location_of(op, 0, 0);
  end_owning_run(failure);
  throw failure;
}

int format_failure_report(const RunFailure& failure, char* out, int capacity) {
  // Four lines of at most 2 + 9 + 78 + 2 characters each.
  char text[256];
  // n is both the length so far and the next write position; each put_ call must be added to it or
  // the following piece overwrites the last. Apart from the message the report needs at most 96
  // bytes, which leaves 160 of the buffer for it.
  int n = 0;
  n += put_text(text + n, "\r\n");
  n += put_text(text + n, "? Error: ");
  std::memcpy(text + n, failure.message, static_cast<std::size_t>(failure.message_length));
  n += failure.message_length;
  n += put_text(text + n, "\r\n");
  n += put_text(text + n, "  Error Code");
  // The number brings its own leading blank, so the label before it ends without one; the
  // hexadecimal fields after "=" work the same way.
  n += put_decimal(text + n, code_number(failure.code));
  if (failure.failure_class != FailureClass::none) {
    n += put_text(text + n, ", Status ");
    n += put_hex(text + n, static_cast<unsigned>(failure.failure_class));
  }
  n += put_text(text + n, "\r\n");
  const Location& where = failure.location;
  n += put_text(text + n, "PC =");
  n += put_hex(text + n, where.operation);
  n += put_text(text + n, ":");
  n += put_hex(text + n, where.step);
  n += put_text(text + n, "; SS =");
  n += put_hex(text + n, where.unit);
  n += put_text(text + n, ", FP =");
  n += put_hex(text + n, where.line);
  n += put_text(text + n, ", SP =");
  n += put_hex(text + n, where.request);
  n += put_text(text + n, "\r\n");
  // The whole report is built first and then cut to capacity. No NUL is added, so the caller must
  // use the returned count.
  const int count = n < capacity ? n : capacity;
  std::memcpy(out, text, static_cast<std::size_t>(count));
  return count;
}

void write_failure_report(Platform& platform, const RunFailure& failure) {
  char text[256];
  const int length = format_failure_report(failure, text, static_cast<int>(sizeof text));
  // Each line is one text, written in pieces of at most 85 bytes; a failed or
  // short write drops the rest of that text, and nothing more is reported.
  int start = 0;
  while (start < length) {
    int end = start;
    while (end < length && text[end] != '\n') ++end;
    // Takes the newline into the current line; without this step the next round would start on it
    // and never advance.
    if (end < length) ++end;
    for (int pos = start; pos < end;) {
      const int piece = end - pos < 85 ? end - pos : 85;
      const IoResult written = platform.write(1, text + pos, piece);
      // Leaves only the loop over pieces, so the next line is still tried. A line of 89 bytes goes
      // out as 85 and then 4, and the 4 are skipped if the first write fails.
      if (written.error != 0 || written.value != piece) break;
      pos += piece;
    }
    start = end;
  }
}

}  // namespace nf
