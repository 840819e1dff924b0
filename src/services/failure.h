// Run-time failures and the failure report.
//
// No part of the program recovers from a run-time failure. The operation that
// detects one raises it; the frame around the dialogue writes the four-line
// report to standard output and runs the termination sequence once. In the
// run that owns the process a failure (the end of the session among them)
// ends it there and then (end_owning_run); elsewhere it is thrown as
// RunFailure and caught by the frame. A composite operation (a complex
// operation, the logarithm, the arc tangent, the power) names itself to the
// steps it is made of, so their failures are raised as its own. Unit tests
// catch RunFailure to observe a failure.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "services/failure_codes.h"

namespace nf {

// The run-time operations, by number. The number of the failing operation is
// the first field of the report's location line.
enum class RuntimeOp : std::uint16_t {
  none = 0x0000,
  real_add = 0x0001,
  real_sub = 0x0002,
  real_mul = 0x0003,
  real_div = 0x0004,
  real_compare = 0x0005,
  real_to_integer = 0x0006,
  real_sqrt = 0x0007,
  real_log10 = 0x0008,
  real_atan2 = 0x0009,
  real_pow = 0x000A,
  real_exp = 0x000B,
  real_sin = 0x000C,
  real_cos = 0x000D,
  complex_abs = 0x000E,
  complex_mul = 0x000F,
  complex_div = 0x0010,
  complex_exp = 0x0011,
  open_unit = 0x0101,
  close_unit = 0x0102,
  formatted_write = 0x0103,
  formatted_read = 0x0104,
  free_input = 0x0105,
};

// Where the program stands, kept up to date by the dialogue in its run: the
// step it is in and the number of the request being answered.
struct RunContext {
  std::uint16_t step = 0;
  std::uint16_t request = 0;
  // Set while the dialogue reads where the end of the data is how a session
  // is left: a failure at the end of the data then ends the run with status
  // 0 (its report is written all the same).
  bool end_of_data_ends_session = false;
};

// The five 16-bit fields of the report's location line, in their order.
struct Location {
  std::uint16_t operation = 0;  // the failing run-time operation (RuntimeOp)
  std::uint16_t step = 0;       // the step of the dialogue it was called from
  std::uint16_t unit = 0;       // the unit number of a unit failure, else 0
  std::uint16_t line = 0;       // the input line of that unit (1 = first), else 0
  std::uint16_t request = 0;    // the request of the dialogue loop (1 = first), else 0
};

inline constexpr int kMaxMessage = 78;

// A failure on its way to the frame of the run. The operation that detects it
// fills in what it knows (message, code, class, operation, unit and line);
// the frame that catches it adds the step and the request (locate_failure).
struct RunFailure {
  char message[kMaxMessage + 1] = {};
  int message_length = 0;
  FailureCode code = FailureCode::none;
  FailureClass failure_class = FailureClass::none;  // none: no status printed
  Location location;
  int exit_status = 1;
};

// The unit a failure happened on, as the I/O layer knows it.
struct FailedUnit {
  const char* name = nullptr;  // stored name, trailing blanks removed
  int name_length = 0;
  std::uint16_t unit = 0;
  std::uint16_t line = 0;
};

// The class names of unit failures ("Hard data" .. "Blocking"); "" for none.
const char* failure_class_name(FailureClass failure_class);
// The message of an arithmetic or run-time failure code, without the
// trailing blank of a word-built message; nullptr for a code not in the table.
const char* arith_failure_message(FailureCode code);

// A unit failure. With unit == nullptr (no connection current) the message is
// "Operation error in runtime" and no status is printed.
[[noreturn]] void raise_unit_failure(FailureCode code, FailureClass failure_class,
                                     const FailedUnit* unit, RuntimeOp op);
// An arithmetic failure (codes 2000 to 2234).
[[noreturn]] void raise_arith_failure(FailureCode code, RuntimeOp op);

// Ends the run that owns the process (one started with whole_process) at a
// failure raised while it runs or terminates, as the frame's catch would: the
// report, the termination sequence, the pending output, the end of the
// process. Nothing between the raise and the frame holds anything to release,
// so the stack is not unwound. Returns when no run owns the process (a unit
// test's run, the companion, the Python module): the failure is then thrown.
// Defined with the frame (run.cpp).
void end_owning_run(const RunFailure& failure);

// The step and the request of the run a failure was raised in.
inline void locate_failure(RunFailure& failure, const RunContext& context) {
  failure.location.step = context.step;
  failure.location.request = context.request;
}

// Writes the four lines of the report straight to standard output (handle 1
// of the platform) in pieces of at most 85 bytes; a failed write drops the
// rest of that piece silently.
void write_failure_report(Platform& platform, const RunFailure& failure);

// The report as bytes, for tests and for write_failure_report.
int format_failure_report(const RunFailure& failure, char* out, int capacity);

}  // namespace nf
