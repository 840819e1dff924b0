// The failure report: message tables, the message of a unit failure, and the
// four lines written to standard output.
#include "services/failure.h"

#include <cstring>

#include "textio/platform.h"

namespace nf {
namespace {

// Class names of unit failures, by class number.
constexpr const char* kClassNames[19] = {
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

struct ArithMessage {
  int code;
  const char* text;
  bool word_built;  // word-built messages end with one blank after the last word
};

// Arithmetic and run-time failures.
constexpr ArithMessage kArithMessages[] = {
    {2000, "stack overflow", true},
    {2001, "no room in heap", true},
    {2002, "heap is invalid", true},
    {2003, "heap allocator interrupted", true},
    {2031, "NIL Pointer Reference", false},
    {2032, "Uninitialized Pointer", false},
    {2033, "Invalid Pointer Range", false},
    {2034, "Pointer To Disposed Var", false},
    {2035, "Long DISPOSE Sizes Unequal", false},
    {2051, "unsigned divide by zero", true},
    {2052, "signed divide by zero", true},
    {2053, "unsigned math overflow", true},
    {2054, "signed math overflow", true},
    {2084, "integer zero to negative power", true},
    {2100, "REAL divide by zero", true},
    {2101, "REAL math overflow", true},
    {2102, "SIN or COS argument range", true},
    {2103, "EXP argument range", true},
    {2104, "SQRT of negative argument", true},
    {2105, "LN of non-positive argument", true},
    {2106, "TRUNC/ROUND argument range", true},
    {2131, "ARCTAN argument zero", true},
    {2132, "ARCSIN or ARCCOS of REAL > 1.0", true},
    {2133, "negative REAL to REAL power", true},
    {2134, "REAL zero to negative power", true},
    {2135, "REAL math underflow", true},
    {2136, "REAL Indefinite (uninitialized or previous error)", false},
    {2137, "Missing Arithmetic Processor", false},
    {2138, "REAL Denormal Detected", false},
    {2139, "REAL Precision Loss", false},
    {2140, "REAL Arithmetic Processor Instruction Illegal or not Emulated", false},
    {2145, "REAL stack overflow", true},
    {2200, "long integer divide by zero", true},
    {2201, "long integer math overflow", true},
    {2234, "long integer to negative power", true},
};

constexpr const char kJoin[] = " error in file ";
constexpr const char kNoUnit[] = "Operation error in runtime";

RunContext g_context;

// Appends up to count characters, keeping the message within its limit.
void append(RunFailure& failure, const char* text, int count) {
  for (int i = 0; i < count && failure.message_length < kMaxMessage; ++i) {
    failure.message[failure.message_length++] = text[i];
  }
  failure.message[failure.message_length] = '\0';
}

void append(RunFailure& failure, const char* text) {
  append(failure, text, static_cast<int>(std::strlen(text)));
}

Location location_of(RuntimeOp op, std::uint16_t unit, std::uint16_t line) {
  Location where;
  where.code_segment = static_cast<std::uint16_t>(op);
  where.code_offset = g_context.step;
  where.data_segment = unit;
  where.frame_pointer = line;
  where.stack_pointer = g_context.request;
  return where;
}

// A number in a field of five characters: right-aligned decimal, or a blank
// and four upper-case hexadecimal digits.
int put_decimal(char* out, unsigned value) {
  char digits[5] = {' ', ' ', ' ', ' ', ' '};
  int pos = 4;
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
  for (int i = 0; i < 4; ++i) out[1 + i] = kHex[(value >> (12 - 4 * i)) & 0xFu];
  return 5;
}

int put_text(char* out, const char* text) {
  const int n = static_cast<int>(std::strlen(text));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

}  // namespace

RunContext& run_context() {
  return g_context;
}

const char* failure_class_name(int failure_class) {
  if (failure_class < 1 || failure_class > 18) return "";
  return kClassNames[failure_class];
}

const char* arith_failure_message(int code) {
  for (const ArithMessage& entry : kArithMessages) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

void report_io_failure(std::uint16_t code, int failure_class, const FailedUnit* unit,
                       RuntimeOp op) {
  RunFailure failure;
  failure.code = code;
  if (unit == nullptr) {
    append(failure, kNoUnit);
    failure.status = 0;
    failure.location = location_of(op, 0, 0);
  } else {
    // The class name and the joining text are never cut; the name is.
    append(failure, failure_class_name(failure_class));
    append(failure, kJoin);
    append(failure, unit->name, unit->name_length);
    failure.status = static_cast<std::uint16_t>(failure_class);
    failure.location = location_of(op, unit->unit, unit->line);
  }
  throw failure;
}

void report_arith_failure(std::uint16_t code, RuntimeOp op) {
  RunFailure failure;
  failure.code = code;
  for (const ArithMessage& entry : kArithMessages) {
    if (entry.code == code) {
      append(failure, entry.text);
      if (entry.word_built) append(failure, " ");
      break;
    }
  }
  failure.location = location_of(op, 0, 0);
  throw failure;
}

int format_failure_report(const RunFailure& failure, char* out, int capacity) {
  // Four lines of at most 2 + 9 + 78 + 2 characters each.
  char text[256];
  int n = 0;
  n += put_text(text + n, "\r\n");
  n += put_text(text + n, "? Error: ");
  std::memcpy(text + n, failure.message, static_cast<std::size_t>(failure.message_length));
  n += failure.message_length;
  n += put_text(text + n, "\r\n");
  n += put_text(text + n, "  Error Code");
  n += put_decimal(text + n, failure.code);
  if (failure.status != 0) {
    n += put_text(text + n, ", Status ");
    n += put_hex(text + n, failure.status);
  }
  n += put_text(text + n, "\r\n");
  const Location& where = failure.location;
  n += put_text(text + n, "PC =");
  n += put_hex(text + n, where.code_segment);
  n += put_text(text + n, ":");
  n += put_hex(text + n, where.code_offset);
  n += put_text(text + n, "; SS =");
  n += put_hex(text + n, where.data_segment);
  n += put_text(text + n, ", FP =");
  n += put_hex(text + n, where.frame_pointer);
  n += put_text(text + n, ", SP =");
  n += put_hex(text + n, where.stack_pointer);
  n += put_text(text + n, "\r\n");
  const int count = n < capacity ? n : capacity;
  std::memcpy(out, text, static_cast<std::size_t>(count));
  return count;
}

void write_failure_report(const RunFailure& failure) {
  char text[256];
  const int length = format_failure_report(failure, text, static_cast<int>(sizeof text));
  // Each line is one text, written in pieces of at most 85 bytes; a failed or
  // short write drops the rest of that text, and nothing more is reported.
  Platform& platform = current_platform();
  int start = 0;
  while (start < length) {
    int end = start;
    while (end < length && text[end] != '\n') ++end;
    if (end < length) ++end;
    for (int pos = start; pos < end;) {
      const int piece = end - pos < 85 ? end - pos : 85;
      const IoResult written = platform.write(1, text + pos, piece);
      if (written.error != 0 || written.value != piece) break;
      pos += piece;
    }
    start = end;
  }
}

}  // namespace nf
