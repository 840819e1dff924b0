// The refusals of noisefit-report: what every layer returns when the input
// cannot be taken, passed up unchanged to the command that prints it.
#pragma once

#include <string>

#include "report/vocabulary/exit_status.h"

namespace nf::report {

// A refusal of the input: exit status and one line for standard error
// (without the program name and without a line end).
// [[nodiscard]]: a refusal is never dropped on the way up. It is passed up
// one way: `if (InputError e = step(...)) return e;` (true: refused).
struct [[nodiscard]] InputError {
  ExitStatus status = ExitStatus::done;  // done: no refusal
  std::string message;
  explicit operator bool() const { return status != ExitStatus::done; }
};

// A refusal of the input with status 2 and the given message.
InputError refused(std::string message);
// A refusal with status 2 of what is wrong in the file shown: "shown, line N:
// what", or "shown: what" for a line of 0 (the file as a whole).
InputError refused(const std::string& shown, long line, const std::string& what);

}  // namespace nf::report
