// The fixed 4x4 linear-system solver.
//
// Equation i (1..4) is stored at index i-1 of each column array. The row sizes
// are computed once from the starting rows and stay with their positions: an
// exchange moves the coefficients and the right-hand side, never the sizes.
#include "noise/solver.h"

#include <cstddef>

#include "textio/units.h"

namespace nf {

namespace {

constexpr char kZeroRowFormat[] = "(4X,' the size of a row = 0')";
constexpr char kZeroDiagonalFormat[] = "(4X,' a main diag. ele. = 0')";

// One formatted record on the console unit, from a format without items.
template <std::size_t N>
void write_console_message(const char (&format)[N]) {
  begin_formatted(0, Direction::write, format, static_cast<int>(N - 1));
  end_formatted();
}

bool is_zero_value(Real value) {
  return real_compare(value, kZero) == 0;
}

// Exchanges the entries at positions a and b (0-based) of one column.
void exchange(Real column[4], int a, int b) {
  const Real kept = column[a];
  column[a] = column[b];
  column[b] = kept;
}

}  // namespace

void index_of_largest(std::int32_t /*count*/, const Real values[4], std::int32_t& index) {
  std::int32_t best = 1;
  Real largest = values[0];
  for (int i = 1; i < 4; ++i) {
    const Real d = real_sub(values[i], largest);
    if (real_compare(d, kZero) >= 0) {
      best = i + 1;
      largest = values[i];
    }
  }
  index = best;
}

void solve_4x4(Real c1[4], Real c2[4], Real c3[4], Real c4[4], Real rhs[4], std::int32_t order,
               std::int32_t& status) {
  // Row sizes, before anything is changed.
  Real s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = real_max(real_max(real_max(real_abs(c1[i]), real_abs(c2[i])), real_abs(c3[i])),
                    real_abs(c4[i]));
    if (is_zero_value(s[i])) {
      write_console_message(kZeroRowFormat);
      status = 2;
      return;
    }
  }

  Real q[4];
  std::int32_t p = 0;

  // Step 1: pivot column c1.
  for (int i = 0; i < 4; ++i) {
    q[i] = real_div(real_abs(c1[i]), s[i]);
  }
  index_of_largest(order, q, p);
  exchange(c1, 0, p - 1);
  exchange(c2, 0, p - 1);
  exchange(c3, 0, p - 1);
  exchange(c4, 0, p - 1);
  exchange(rhs, 0, p - 1);
  for (int i = 1; i < 4; ++i) {
    if (!is_zero_value(c1[i])) {
      const Real m = real_div(c1[i], c1[0]);
      c2[i] = real_sub(c2[i], real_mul(m, c2[0]));
      c3[i] = real_sub(c3[i], real_mul(m, c3[0]));
      c4[i] = real_sub(c4[i], real_mul(m, c4[0]));
      rhs[i] = real_sub(rhs[i], real_mul(m, rhs[0]));
    }
  }

  // Step 2: pivot column c2; c1 and the sizes stay where they are.
  q[0] = kZero;
  for (int i = 1; i < 4; ++i) {
    q[i] = real_div(real_abs(c2[i]), s[i]);
  }
  index_of_largest(order, q, p);
  exchange(c2, 1, p - 1);
  exchange(c3, 1, p - 1);
  exchange(c4, 1, p - 1);
  exchange(rhs, 1, p - 1);
  for (int i = 2; i < 4; ++i) {
    if (!is_zero_value(c2[i])) {
      const Real m = real_div(c2[i], c2[1]);
      c3[i] = real_sub(c3[i], real_mul(m, c3[1]));
      c4[i] = real_sub(c4[i], real_mul(m, c4[1]));
      rhs[i] = real_sub(rhs[i], real_mul(m, rhs[1]));
    }
  }

  // Step 3: pivot column c3.
  q[0] = kZero;
  q[1] = kZero;
  for (int i = 2; i < 4; ++i) {
    q[i] = real_div(real_abs(c3[i]), s[i]);
  }
  index_of_largest(order, q, p);
  exchange(c3, 2, p - 1);
  exchange(c4, 2, p - 1);
  exchange(rhs, 2, p - 1);
  if (!is_zero_value(c3[3])) {
    const Real m = real_div(c3[3], c3[2]);
    c4[3] = real_sub(c4[3], real_mul(m, c4[2]));
    rhs[3] = real_sub(rhs[3], real_mul(m, rhs[2]));
  }

  // Diagonal test before any division of the back substitution; one message
  // however many diagonal elements are zero.
  if (is_zero_value(c4[3]) || is_zero_value(c3[2]) || is_zero_value(c2[1]) ||
      is_zero_value(c1[0])) {
    write_console_message(kZeroDiagonalFormat);
    status = 1;
    return;
  }

  // Back substitution, one operation at a time in the order of the groupings.
  rhs[3] = real_div(rhs[3], c4[3]);

  Real sum = real_sub(rhs[2], real_mul(c4[2], rhs[3]));
  rhs[2] = real_div(sum, c3[2]);

  sum = real_sub(rhs[1], real_mul(c4[1], rhs[3]));
  sum = real_sub(sum, real_mul(c3[1], rhs[2]));
  rhs[1] = real_div(sum, c2[1]);

  sum = real_sub(rhs[0], real_mul(c4[0], rhs[3]));
  sum = real_sub(sum, real_mul(c3[0], rhs[2]));
  sum = real_sub(sum, real_mul(c2[0], rhs[1]));
  rhs[0] = real_div(sum, c1[0]);
  status = 0;
}

}  // namespace nf
