// Ordered comparison of reals (the comparison itself is real_order, inline
// in the header for the comparison operators).
#include <cstdint>

#include "services/failure.h"
#include "services/real.h"

namespace nf {
namespace {

// "REAL Indefinite (uninitialized or previous error)".
constexpr std::uint16_t kRealIndefinite = 2136;

}  // namespace

void real_compare_refused() {
  report_arith_failure(kRealIndefinite, RuntimeOp::real_compare);
}

int real_compare(Real a, Real b) {
  return real_order(a, b);
}

}  // namespace nf
