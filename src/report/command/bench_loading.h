// The bench's files loaded for a run.
#pragma once

#include <string>

#include "report/computing/bench_correction.h"
#include "report/vocabulary/frequency.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

// Reads every file named (each a regular file, checked without blocking)
// and checks the bench (check_bench). The receiver is taken as parameters
// when its text reads as NFMIN_DB,RN_OHM,MAG@ANG, otherwise as a file; a
// text with a comma or "@" that is no file is refused with the parameters'
// message. Status 2 on refusal.
InputError load_bench(const BenchPaths& paths, LoadedBench& bench);

}  // namespace nf::report
