// What happens to the measurements between reading and the fit, as a list
// of stages in the order they are applied (kBenchStages, bench_stages.cpp):
// the raw stage (Y factors or hot/cold powers to noise figures at the tuner
// plane), then the bench's corrections (tuner plane to the device). Each
// stage is a row: whether the run asks for it, its files read once, its step
// at one frequency; what the outputs say of it is the report its step leaves
// in the run (run.h) for the renderers.
//
// The bench's corrections are themselves rows (kBenchCorrections, in the
// order they are applied): the options that ask for one, its files read,
// its part of the bench at a frequency and its step on each measurement
// (pure functions of deembed.h), its name in the JSON and its phrase in the
// table. A new correction is one row there and its pure functions in
// src/report/computing/; a new stage before the fit, one row of
// kBenchStages.
#pragma once

#include <cstddef>

#include "report/command/run.h"
#include "report/vocabulary/input_error.h"

namespace nf::report {

struct BenchStage {
  const char* name;                                      // what it does, for people
  bool (*asked)(const Run& run);                         // the options (or FILE's layout) ask
  InputError (*load)(Run& run);                          // its files read and checked, once
  InputError (*apply)(Run& run, std::size_t frequency);  // one frequency's measurements
};

// Every stage asked, in the table's order: loaded, then applied at each of
// the file's frequencies (in increasing frequency); the first refusal ends
// the run (status 2).
InputError apply_bench_stages(Run& run);

// One frequency's measurements (at the tuner plane) through the run's loaded
// bench corrections with the networks at t_ambient (K), nothing kept in the
// run: the uncertainty budget's chain (raw_budget.h). Refusals as the stage's.
// receiver_shift (null: none): the receiver file's noise parameters moved,
// each by that many of its standard uncertainties (NFmin dB, |Gopt|, angle,
// Rn), as its `!` comments give them.
InputError correct_at(const Run& run, const MeasurementSet& measured, double t_ambient,
                      MeasurementSet& device, const double* receiver_shift = nullptr);

// Whether --receiver's file gives every noise record's standard uncertainties.
bool receiver_uncertain(const Run& run);

// Whether the run applies bench corrections.
bool corrections_applied(const Run& run);

}  // namespace nf::report
