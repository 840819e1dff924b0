// The tuner calibration of a bench (--tuner FILE): each tuner state's
// S-parameters against frequency.
//
// The file has an option line as a Touchstone 1.x file ("# <unit> S
// <MA|RI|DB> R 50", words in any order and letter case, defaults GHz S MA R
// 50, read by the Touchstone reader's read_touchstone_options) before its
// data, "!" comments, and one line per state and frequency:
//   STATE FREQ S11 S21 S12 S22
// (10 numbers: STATE a positive whole number, each S-parameter two numbers
// in the option line's format). Port 1 faces the noise source, port 2 the
// device or the receiver. A state may be given at several frequencies, in
// any order; between them its S-parameters are interpolated in magnitude and
// phase as every Touchstone file's are (network.h's s_at). Refused, naming
// the file, the line, the state and the frequency: a line that is not 10
// numbers, a state that is not a positive whole number, a state given twice
// at one frequency, a state that is not passive (check_passive); later, at a
// measurement's frequency, a missing state and a frequency outside a
// state's range.
#pragma once

#include <string>
#include <vector>

#include "report/reading/measurements.h"
#include "report/reading/network.h"

namespace nf::report {

// The largest state number read.
inline constexpr long kMaxTunerState = 1000000;

struct TunerState {
  long number = 0;
  // Its S-parameters at its frequencies, in increasing frequency: a two-port
  // whose path, for the messages, is "FILE, state N".
  TwoPortFile calibration;
};

struct TunerFile {
  std::string path;
  std::vector<TunerState> states;  // in increasing state number
};

// Reads the file (a regular file, line by line: read_lines). Status 2 on
// refusal.
InputError read_tuner_file(const std::string& path, TunerFile& file);

// The state's S-parameters at freq_hz; how says whether they were
// interpolated. Refused (status 2) naming the file, the state and the
// frequency: a state the file does not have, a frequency outside the state's
// range, an interpolated S-matrix that is not passive.
InputError tuner_state_at(const TunerFile& file, long state, double freq_hz, SMatrix& s,
                          Interpolation& how);

}  // namespace nf::report
