// What ends a fitted run before its files are written: every frequency's fit
// failed (status 3), or, with --strict, a check of kStrictChecks
// (strict_checks.cpp) warned at some frequency (status 4). One table for a
// file of one frequency and a sweep: each row says what it finds at one
// frequency and how the refusal names it in either form.
#pragma once

#include "report/command/run.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

// The refusal that ends the fitted run, or none. Its message ends with
// "; no file written" when an output file was asked for.
InputError judge_fit(const Run& run);

}  // namespace nf::report
