// Where noisefit-report writes: standard output and its messages, on
// descriptors or kept in memory.
#pragma once

#include <string>

#include "report/vocabulary/exit_status.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

// Where the run writes its standard output and its messages: descriptors,
// or, where out_text and err_text are set, those strings (appended to; no
// descriptor is then written).
struct ReportStreams {
  int out = 1;
  int err = 2;
  std::string* out_text = nullptr;
  std::string* err_text = nullptr;
};

// Writes bytes on standard output; false (errno set) when it fails.
bool write_out(const ReportStreams& streams, const std::string& bytes);

// Standard output, or status 2 with the reason when it cannot be written.
InputError standard_output_written(const ReportStreams& streams, const std::string& text);

// One line "noisefit-report: MESSAGE" on standard error, whatever came from
// outside (names, values) shown with its control characters escaped; returns
// the status's exit code.
int fail(const ReportStreams& streams, ExitStatus status, const std::string& message);

// fail with the refusal's status and message.
int fail(const ReportStreams& streams, const InputError& error);

}  // namespace nf::report
