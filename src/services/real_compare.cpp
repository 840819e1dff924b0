// Ordered comparison of reals: the refusal of an operand with exponent field
// 255. The comparison itself (real_order, real_compare and the operators) is
// inline in the header.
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

}  // namespace nf
