// Ordered comparison of reals: the refusal of an operand with exponent field
// 255. The comparison itself (real_order, real_compare and the operators) is
// inline in the header.
#include <cstdint>

#include "services/failure.h"
#include "services/real.h"

namespace nf {
void real_compare_refused(RuntimeOp op) {
  raise_arith_failure(FailureCode::real_indefinite, op);
}

}  // namespace nf
