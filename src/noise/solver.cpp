// The fixed 4x4 linear-system solver.
//
// Equation i (1..4) is stored at index i-1 of each column array. The row sizes
// are computed once from the starting rows and stay with their positions: an
// exchange moves the coefficients and the right-hand side, never the sizes.
#include "noise/solver.h"

namespace nf {

namespace {

bool is_zero_value(Real value) {
  return value == kZero;
}

// Exchanges the entries at positions a and b (0-based) of one column.
void exchange(Real column[4], int a, int b) {
  const Real kept = column[a];
  column[a] = column[b];
  column[b] = kept;
}

}  // namespace

std::int32_t index_of_largest(const Real values[4]) {
  std::int32_t best = 1;
  Real largest = values[0];
  for (int i = 1; i < 4; ++i) {
    const Real d = values[i] - largest;
    if (d >= kZero) {
      best = i + 1;
      largest = values[i];
    }
  }
  return best;
}

SolveStatus solve_4x4(Real c1[4], Real c2[4], Real c3[4], Real c4[4], Real rhs[4],
                      SolverMessages& messages) {
  // Row sizes, before anything is changed.
  Real s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = real_max(real_max(real_max(real_abs(c1[i]), real_abs(c2[i])), real_abs(c3[i])),
                    real_abs(c4[i]));
    if (is_zero_value(s[i])) {
      messages.write(SolverMessage::zero_row);
      return SolveStatus::zero_row;
    }
  }

  Real q[4];
  std::int32_t p = 0;

  // Step 1: pivot column c1.
  for (int i = 0; i < 4; ++i) {
    q[i] = real_abs(c1[i]) / s[i];
  }
  p = index_of_largest(q);
  exchange(c1, 0, p - 1);
  exchange(c2, 0, p - 1);
  exchange(c3, 0, p - 1);
  exchange(c4, 0, p - 1);
  exchange(rhs, 0, p - 1);
  for (int i = 1; i < 4; ++i) {
    if (!is_zero_value(c1[i])) {
      const Real m = c1[i] / c1[0];
      c2[i] = c2[i] - m * c2[0];
      c3[i] = c3[i] - m * c3[0];
      c4[i] = c4[i] - m * c4[0];
      rhs[i] = rhs[i] - m * rhs[0];
    }
  }

  // Step 2: pivot column c2; c1 and the sizes stay where they are.
  q[0] = kZero;
  for (int i = 1; i < 4; ++i) {
    q[i] = real_abs(c2[i]) / s[i];
  }
  p = index_of_largest(q);
  exchange(c2, 1, p - 1);
  exchange(c3, 1, p - 1);
  exchange(c4, 1, p - 1);
  exchange(rhs, 1, p - 1);
  for (int i = 2; i < 4; ++i) {
    if (!is_zero_value(c2[i])) {
      const Real m = c2[i] / c2[1];
      c3[i] = c3[i] - m * c3[1];
      c4[i] = c4[i] - m * c4[1];
      rhs[i] = rhs[i] - m * rhs[1];
    }
  }

  // Step 3: pivot column c3.
  q[0] = kZero;
  q[1] = kZero;
  for (int i = 2; i < 4; ++i) {
    q[i] = real_abs(c3[i]) / s[i];
  }
  p = index_of_largest(q);
  exchange(c3, 2, p - 1);
  exchange(c4, 2, p - 1);
  exchange(rhs, 2, p - 1);
  if (!is_zero_value(c3[3])) {
    const Real m = c3[3] / c3[2];
    c4[3] = c4[3] - m * c4[2];
    rhs[3] = rhs[3] - m * rhs[2];
  }

  // Diagonal test before any division of the back substitution; one message
  // however many diagonal elements are zero.
  if (is_zero_value(c4[3]) || is_zero_value(c3[2]) || is_zero_value(c2[1]) ||
      is_zero_value(c1[0])) {
    messages.write(SolverMessage::zero_diagonal);
    return SolveStatus::zero_diagonal;
  }

  // Back substitution, one operation at a time in the order of the groupings.
  rhs[3] = rhs[3] / c4[3];

  Real sum = rhs[2] - c4[2] * rhs[3];
  rhs[2] = sum / c3[2];

  sum = rhs[1] - c4[1] * rhs[3];
  sum = sum - c3[1] * rhs[2];
  rhs[1] = sum / c2[1];

  sum = rhs[0] - c4[0] * rhs[3];
  sum = sum - c3[0] * rhs[2];
  sum = sum - c2[0] * rhs[1];
  rhs[0] = sum / c1[0];
  return SolveStatus::solved;
}

}  // namespace nf
