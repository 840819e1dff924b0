// The dialogue: the whole interactive run, from the banner to the end.
#pragma once

#include "dialogue/dialogue_state.h"

namespace nf {

// Runs the dialogue. Returns only after a failed fit; every other run goes on
// until a failure stops it.
void run_dialogue();

// The file phase: asks for the measurement file's name, reads its four
// measurements into mag, ang and Nfdb and echoes each as a table row.
void read_measurement_file(DialogueState& state);

// A complex value shown as magnitude and angle in degrees.
struct Polar {
  Real magnitude;
  Real degrees;
};
Polar polar_for_display(Complex z, Real RAD);

}  // namespace nf
