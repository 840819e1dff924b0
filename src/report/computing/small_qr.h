// Householder QR of a tall system of at most four columns, in double
// precision, for the uncertainty, diagnosis, planner and physical-fit code:
// the columns are scaled to unit length first, so the condition number it
// reports is that of the scaled system.
#pragma once

#include "report/computing/least_squares.h"
#include "report/vocabulary/matrix4.h"

namespace nf::report {

struct SmallQr {
  int columns = 0;
  double r[kUnknowns][kUnknowns] = {};  // upper triangle, of the scaled columns
  double column_scale[kUnknowns] = {};  // the length of each original column
  double qt_rhs[kUnknowns] = {};        // the first `columns` elements of Q^T rhs
  bool full_rank = false;               // every diagonal element of R above 1e-10 of the largest
};

// Factors the m x columns system held in the first columns of a (m >= columns,
// 1 <= columns <= 4); a and rhs (when given) are overwritten. A zero or
// non-finite column leaves full_rank false.
SmallQr factor_scaled(double a[][kUnknowns], double rhs[], int m, int columns);

// The least-squares solution of the factored system; false when it is not
// of full rank or the solution is not finite.
bool solve_factored(const SmallQr& qr, double x[kUnknowns]);

// The inverse of the scaled R (upper triangular); false when not full rank.
bool invert_r(const SmallQr& qr, Matrix4& rinv);

// The condition number of the scaled system in the Frobenius norm,
// ||R||_F ||R^-1||_F (Q keeps the norm): between the 2-norm condition and
// 4 times it for four columns, and a few times cheaper than the singular
// values; infinity when R is not of full rank (a diagonal element at or
// below 1e-10 of the largest: a condition of the order of 1e10 and more).
double scaled_condition(const SmallQr& qr);

}  // namespace nf::report
