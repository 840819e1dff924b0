// Reals as machine doubles and back: the one pair of conversions, used by the
// elementary functions (which evaluate their core in double precision), the
// free-form reader (which reads a decimal text as a double first) and the
// companion's reporting. The program's formulas never use them.
#pragma once

#include "services/real.h"

namespace nf {

// The largest single-precision magnitude, 0x7F7FFFFF, as a double.
inline constexpr double kLargestSingle = 3.4028234663852886e+38;

// The exact value of a real; zeros and subnormal patterns give a zero of
// their sign.
double real_to_double(Real x);

// The real nearest to a double, rounded once (to nearest, ties to even);
// below the normal range after rounding it is +0. Returns false, leaving out
// unchanged, when the rounded magnitude exceeds the largest single value (an
// infinity or NaN included).
bool real_from_double(double value, Real& out);

}  // namespace nf
