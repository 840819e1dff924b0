// The refusals of noisefit-report (input_error.h).
#include "report/vocabulary/input_error.h"

#include <utility>

namespace nf::report {

// Builds the refusals that callers return; the overload with a file and line composes its text,
// then hands it to the plain one, which sets the status.
InputError refused(std::string message) {
  InputError error;
  error.status = ExitStatus::refused;
  error.message = std::move(message);
  return error;
}

InputError refused(const std::string& shown, long line, const std::string& what) {
  return refused(shown + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " +
                 what);
}

}  // namespace nf::report
