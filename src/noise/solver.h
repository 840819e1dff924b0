// The fixed 4x4 linear-system solver: Gaussian elimination with scaled partial
// pivoting (row sizes kept with the positions, ties to the later row) and
// back substitution. Arrays hold equations 1..4 at indices 0..3.
#pragma once

#include <cstdint>

#include "services/real.h"

namespace nf {

// The position (1 to 4) of the largest of four values; ties go to the later
// position. count is ignored: exactly four values are examined.
void index_of_largest(std::int32_t count, const Real values[4], std::int32_t& index);

// Solves the system given column by column (c1..c4, rhs). status: 0 solved
// (rhs holds the solution), 1 a zero main-diagonal element, 2 a row of zeros;
// 1 and 2 write their message on unit 0. order is ignored (always 4).
void solve_4x4(Real c1[4], Real c2[4], Real c3[4], Real c4[4], Real rhs[4], std::int32_t order,
               std::int32_t& status);

}  // namespace nf
