// What happens to the measurements between reading and the fit, as a list
// of stages in the order they are applied: the raw stage (Y factors or
// hot/cold powers to noise figures at the tuner plane) before the bench
// corrections (tuner plane to the device). Each stage is one row of
// kBenchStages (bench_stages.cpp): whether the run asks for it, its files
// read once, and its step at one frequency; what the outputs say of it is
// the report its step leaves in the run (run.h) for the renderers. A new
// stage is one row, its pure functions in src/report/computing/.
#pragma once

#include <cstddef>

#include "report/command/run.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

struct BenchStage {
  const char* name;               // what it does, for people
  bool (*asked)(const Run& run);  // the options (or the file's layout) ask for it
  InputError (*load)(Run& run);   // its files read and checked, once per run
  InputError (*apply)(Run& run, std::size_t frequency);  // one frequency's measurements
};

// Every stage asked, in the table's order: loaded, then applied at each of
// the file's frequencies (in increasing frequency); the first refusal ends
// the run (status 2).
InputError apply_bench_stages(Run& run);

}  // namespace nf::report
