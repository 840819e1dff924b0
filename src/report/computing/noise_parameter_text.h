// The noise parameters of a two-port given as text, NFMIN_DB,RN_OHM,MAG@ANG
// (--device, --receiver): one reader and one set of ranges for every option
// and the Python module, and the physical condition every noisy two-port
// meets.
#pragma once

#include <string>

#include "report/computing/noise_forms.h"

namespace nf::report {

// Why the parameters are no physical noisy two-port, empty when they are:
// NFmin from 0 to 30 dB, Rn above 0 and at most 10000 ohm, |Gopt| at least
// 0 and below 1, a finite angle, and Fmin - 1 <= 4N.
std::string noise_parameters_refusal(const ShownParameters& p);

// Reads NFMIN_DB,RN_OHM,MAG@ANG (angle in degrees) into p; returns why the
// text is refused (its form, a field that is no finite decimal number, or
// noise_parameters_refusal), empty when it is read.
std::string read_noise_parameters(const std::string& text, ShownParameters& p);

}  // namespace nf::report
