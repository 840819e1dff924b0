// Every value of one run of the dialogue, in one record. All reals start at
// zero, so an answer that leaves an item null shows the earlier value.
#pragma once

#include <cstdint>

#include "noise/fit.h"
#include "services/complex.h"
#include "services/real.h"

namespace nf {

inline constexpr int kMeasurements = 4;
inline constexpr int kFileNameLength = 12;
inline constexpr std::int32_t kMaxIterations = 10;

struct DialogueState {
  // The measurements as read from the file, and as reflection coefficients.
  Real mag[kMeasurements];
  Real ang[kMeasurements];
  Real Nfdb[kMeasurements];
  Complex Gs[kMeasurements];
  Real RAD;

  int console_input = 5;
  int console_output = 6;
  int measurement_file = 7;
  char file_name[kFileNameLength] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  // The noise parameters: fitted first, then re-measured and redefined.
  Real NFopt;
  Real r;
  Complex GAopt;
  FitOutcome ix = FitOutcome::converged;

  // The request loop.
  Real NFcir;
  Complex Gcir;
  Real radius;
  Real optimum_mag;  // re-measured optimum as typed
  Real optimum_ang;
  Real gamma_mag;  // arbitrary Gamma as typed, kept from one request to the next
  Real gamma_ang;
  Complex Gamma;
  Real Nf;
};

}  // namespace nf
