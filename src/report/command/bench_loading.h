// The bench's files loaded for a run, and a measurement set corrected with
// them.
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

// The bench step of a single-frequency run: the files loaded (load_bench),
// the frequency in Hz (freq in its unit; a bare one in GHz, or in the
// frequency unit of merge_in's option line when --merge-s2p names a file),
// the measurements corrected. report gets the bench, the frequency, the
// measured set and the rows.
InputError prepare_bench(const BenchPaths& paths, const GivenFrequency& freq,
                         const std::string& merge_in, const std::string& file_shown,
                         const MeasurementSet& measured, LoadedBench& bench, BenchReport& report,
                         MeasurementSet& device);

}  // namespace nf::report
