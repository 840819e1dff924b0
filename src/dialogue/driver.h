// The dialogue: the whole interactive run, from the banner to the end.
#pragma once

#include <cstdint>

#include "dialogue/dialogue_state.h"
#include "platform/platform.h"
#include "textio/run.h"

namespace nf {

// The steps of the dialogue, by the number the report's location line shows.
enum class DialogueStep : std::uint16_t {
  connect_console = 1,
  degrees_factor = 2,
  banner = 3,
  measurement_file = 4,
  results_heading = 5,
  sources_to_complex = 6,
  fit = 7,
  fit_outcome = 8,
  fitted_parameters = 9,
  remeasured_nfopt = 10,
  remeasured_gaopt = 11,
  redefined_gradient = 12,
  request = 13,
  circle = 14,
  below_minimum = 15,
};

// A whole run of noisefit on a platform: start-up, the dialogue, the failure
// report and the termination sequence. Returns the exit status. With
// whole_process the run owns the process (stack check, divide-fault handler).
int run_noisefit(Platform& platform, bool whole_process);

// Runs the dialogue in a started run. Returns only after a failed fit; every
// other run goes on until a failure stops it.
void run_dialogue(Run& run);

// The file phase: asks for the measurement file's name, reads its four
// measurements into mag, ang and Nfdb and echoes each as a table row.
void read_measurement_file(Run& run, DialogueState& state);

}  // namespace nf
