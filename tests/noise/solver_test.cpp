#include "noise/solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "support/noise_model.h"
#include "support/reals.h"

namespace {

using nf::Real;

using nf::testing::R;

// A system given row by row, stored column by column as the solver wants it.
struct System {
  Real c1[4];
  Real c2[4];
  Real c3[4];
  Real c4[4];
  Real rhs[4];
};

System from_rows(const char* const rows[4][5]) {
  System s;
  for (int i = 0; i < 4; ++i) {
    s.c1[i] = R(rows[i][0]);
    s.c2[i] = R(rows[i][1]);
    s.c3[i] = R(rows[i][2]);
    s.c4[i] = R(rows[i][3]);
    s.rhs[i] = R(rows[i][4]);
  }
  return s;
}

std::int32_t solve(System& s, nf::CollectedSolverMessages& messages) {
  return static_cast<std::int32_t>(nf::solve_4x4(s.c1, s.c2, s.c3, s.c4, s.rhs, messages));
}

void expect_same_bits(const Real (&a)[4], const Real (&b)[4], const char* what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].bits, b[i].bits) << what << " position " << (i + 1);
  }
}

void expect_same_system(const System& a, const System& b) {
  expect_same_bits(a.c1, b.c1, "c1");
  expect_same_bits(a.c2, b.c2, "c2");
  expect_same_bits(a.c3, b.c3, "c3");
  expect_same_bits(a.c4, b.c4, "c4");
  expect_same_bits(a.rhs, b.rhs, "rhs");
}

// The console as the solver's messages reach it: unit 0 writes on handle 1.
// The solver's messages go to the sink its caller gives.
class SolverConsole : public ::testing::Test {
 protected:
  void expect_message(nf::SolverMessage message) const {
    EXPECT_EQ(messages_.count, 1);
    EXPECT_EQ(messages_.last, message);
  }
  nf::CollectedSolverMessages messages_;
};

TEST(IndexOfLargest, PicksTheLargestAndGivesTiesToTheLaterPosition) {
  struct Case {
    const char* values[4];
    std::int32_t expected;
  };
  const Case cases[] = {
      {{"4", "3", "2", "1"}, 1},
      {{"1", "2", "3", "4"}, 4},
      {{"1", "5", "2", "3"}, 2},
      {{"1", "1", "0", "0"}, 2},
      {{"2", "2", "2", "2"}, 4},
      {{"0", "0", "0", "0"}, 4},
      {{"3", "1", "3", "2"}, 3},
      {{"-1", "-3", "-2", "-5"}, 1},
      {{"0", "-0", "0", "-0"}, 4},  // +0 and -0 are equal: every step moves on
      {{"1.0", "0.99999994", "0.5", "0.25"}, 1},
  };
  for (const Case& c : cases) {
    const Real values[4] = {R(c.values[0]), R(c.values[1]), R(c.values[2]), R(c.values[3])};
    std::int32_t index = 0;
    index = nf::index_of_largest(values);
    EXPECT_EQ(index, c.expected) << c.values[0] << " " << c.values[1] << " " << c.values[2] << " "
                                 << c.values[3];
  }
}

TEST_F(SolverConsole, IdentitySystemIsSolvedWithoutExchange) {
  const char* const rows[4][5] = {{"1", "0", "0", "0", "1"},
                                  {"0", "1", "0", "0", "2"},
                                  {"0", "0", "1", "0", "3"},
                                  {"0", "0", "0", "1", "4"}};
  System s = from_rows(rows);
  EXPECT_EQ(solve(s, messages_), 0);
  const Real expected[4] = {R("1"), R("2"), R("3"), R("4")};
  expect_same_bits(s.rhs, expected, "solution");
  EXPECT_EQ(s.c1[0].bits, R("1").bits);
  EXPECT_EQ(s.c2[1].bits, R("1").bits);
  EXPECT_EQ(messages_.count, 0);
}

// Singular systems: the status and exactly one message, whatever the number
// of zero rows or diagonals; a zero row is found before anything is touched.
TEST(SolverSingular, EachGivesItsStatusAndOneMessage) {
  struct Case {
    const char* name;
    const char* rows[4][5];
    std::int32_t status;
    nf::SolverMessage message;
    bool untouched;  // every array as it was
  };
  const Case cases[] = {
      // The second and the fourth equation are all zeros: only the first is
      // reported.
      {"zero rows",
       {{"2", "1", "0", "3", "5"},
        {"0", "-0", "0", "0", "7"},
        {"1", "4", "1", "0", "6"},
        {"0", "0", "0", "0", "8"}},
       2,
       nf::SolverMessage::zero_row,
       true},
      {"two identical equations",
       {{"1", "2", "3", "4", "10"},
        {"2", "1", "0", "1", "4"},
        {"1", "2", "3", "4", "10"},
        {"0", "1", "1", "3", "5"}},
       1,
       nf::SolverMessage::zero_diagonal,
       false},
      // Rank 2: two diagonal elements end up zero.
      {"two zero diagonals",
       {{"1", "1", "1", "1", "4"},
        {"1", "1", "1", "1", "4"},
        {"1", "2", "1", "1", "5"},
        {"1", "1", "1", "1", "4"}},
       1,
       nf::SolverMessage::zero_diagonal,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nf::CollectedSolverMessages messages;
    System s = from_rows(c.rows);
    const System before = s;
    EXPECT_EQ(solve(s, messages), c.status);
    EXPECT_EQ(messages.count, 1);
    EXPECT_EQ(messages.last, c.message);
    if (c.untouched) expect_same_system(s, before);
  }
}

TEST_F(SolverConsole, TiedRatiosGoToTheLaterRow) {
  // c1 = (1, 1, 0, 0) and every row size 1: step 1 exchanges rows 1 and 2.
  const char* const rows[4][5] = {{"1", "0", "0", "0", "1"},
                                  {"1", "1", "0", "0", "3"},
                                  {"0", "0", "1", "0", "3"},
                                  {"0", "0", "0", "1", "4"}};
  System s = from_rows(rows);
  EXPECT_EQ(solve(s, messages_), 0);
  const Real expected[4] = {R("1"), R("2"), R("3"), R("4")};
  expect_same_bits(s.rhs, expected, "solution");
  // The pivot row at position 1 is the former second equation; the first
  // equation, eliminated against it, is left at position 2 as (0 - 1) = -1.
  EXPECT_EQ(s.c2[0].bits, R("1").bits);
  EXPECT_EQ(s.c2[1].bits, R("-1").bits);
  EXPECT_EQ(messages_.count, 0);
}

TEST_F(SolverConsole, ZeroFirstColumnExchangesRowsOneAndFourAndReportsTheDiagonal) {
  const char* const rows[4][5] = {{"0", "1", "0", "0", "1"},
                                  {"0", "0", "1", "0", "2"},
                                  {"0", "0", "0", "1", "3"},
                                  {"0", "5", "6", "7", "8"}};
  System s = from_rows(rows);
  EXPECT_EQ(solve(s, messages_), 1);
  // Position 1 is never touched after step 1: it holds the former row 4.
  EXPECT_EQ(s.c2[0].bits, R("5").bits);
  EXPECT_EQ(s.c3[0].bits, R("6").bits);
  EXPECT_EQ(s.c4[0].bits, R("7").bits);
  EXPECT_EQ(s.rhs[0].bits, R("8").bits);
  EXPECT_TRUE(s.c1[0].is_zero());
  expect_message(nf::SolverMessage::zero_diagonal);
}

TEST_F(SolverConsole, RowSizesStayWithTheirPositions) {
  // Row 1 has size 100 and goes to position 3 at step 1 (row 3 has the
  // largest ratio, 2/2). At step 2 position 3 is judged by the size of the row
  // that started there (2), not by its own (100).
  const char* const rows[4][5] = {{"1", "1", "0", "100", "1"},
                                  {"0", "0.25", "0", "1", "2"},
                                  {"2", "0", "1", "0", "3"},
                                  {"0", "0", "1", "0", "4"}};
  System s = from_rows(rows);
  const System start = s;

  // Candidates of step 2 after the exchange of rows 1 and 3 and the
  // elimination (position 2 untouched, position 3 = row 1 - 0.5 row 3).
  const Real candidate[4] = {nf::kZero, start.c2[1], nf::real_sub(start.c2[0], nf::kZero),
                             start.c2[3]};
  Real size_of[4];
  for (int i = 0; i < 4; ++i) {
    size_of[i] = nf::real_max(
        nf::real_max(nf::real_max(nf::real_abs(start.c1[i]), nf::real_abs(start.c2[i])),
                     nf::real_abs(start.c3[i])),
        nf::real_abs(start.c4[i]));
  }
  const int original_row_at[4] = {2, 1, 0, 3};  // 0-based, after step 1
  Real kept[4] = {nf::kZero, nf::kZero, nf::kZero, nf::kZero};
  Real travelling[4] = {nf::kZero, nf::kZero, nf::kZero, nf::kZero};
  for (int i = 1; i < 4; ++i) {
    kept[i] = nf::real_div(nf::real_abs(candidate[i]), size_of[i]);
    travelling[i] = nf::real_div(nf::real_abs(candidate[i]), size_of[original_row_at[i]]);
  }
  std::int32_t kept_pivot = 0;
  std::int32_t textbook_pivot = 0;
  kept_pivot = nf::index_of_largest(kept);
  textbook_pivot = nf::index_of_largest(travelling);
  ASSERT_EQ(kept_pivot, 3);
  ASSERT_EQ(textbook_pivot, 2);

  EXPECT_EQ(solve(s, messages_), 0);
  // Position 2 is final after step 2: it holds the pivot row of step 2, the
  // former row 1 (c2 = 1, c4 = 100), where textbook pivoting would have left
  // the second equation (0.25, 1).
  EXPECT_EQ(s.c2[1].bits, candidate[kept_pivot - 1].bits);
  EXPECT_NE(s.c2[1].bits, candidate[textbook_pivot - 1].bits);
  EXPECT_EQ(s.c4[1].bits, R("100").bits);
  // c1 is not exchanged at step 2: position 2 still holds row 2's zero.
  EXPECT_TRUE(s.c1[1].is_zero());

  // And the solution is right: x3 = 4, x1 = (3 - 4)/2, and the pair
  // x2 + 100 x4 = 1 - x1, 0.25 x2 + x4 = 2.
  const double x1 = -0.5;
  const double x4 = (2.0 - 0.25 * (1.0 - x1)) / (1.0 - 25.0);
  const double x2 = 1.0 - x1 - 100.0 * x4;
  EXPECT_NEAR(nf::testing::to_double(s.rhs[0]), x1, 1e-6);
  EXPECT_NEAR(nf::testing::to_double(s.rhs[1]), x2, 1e-5);
  EXPECT_NEAR(nf::testing::to_double(s.rhs[2]), 4.0, 1e-6);
  EXPECT_NEAR(nf::testing::to_double(s.rhs[3]), x4, 1e-6);
  EXPECT_EQ(messages_.count, 0);
}

// Random well-conditioned systems against a double-precision solution.
TEST_F(SolverConsole, SolvesRandomDiagonallyDominantSystemsToSinglePrecision) {
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    double a[4][4];
    double x[4];
    double b[4];
    System s;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        a[i][j] = nf::testing::to_double(
            nf::testing::real_from_decimal(entry(rng) + (i == j ? 4.0 : 0.0)));
      }
      x[i] = entry(rng) * 10.0;
    }
    for (int i = 0; i < 4; ++i) {
      b[i] = 0.0;
      for (int j = 0; j < 4; ++j) b[i] += a[i][j] * x[j];
      b[i] = nf::testing::to_double(nf::testing::real_from_decimal(b[i]));
    }
    // The exact solution of the rounded system, in double.
    double m[4][5];
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) m[i][j] = a[i][j];
      m[i][4] = b[i];
    }
    for (int k = 0; k < 4; ++k) {
      for (int i = k + 1; i < 4; ++i) {
        const double f = m[i][k] / m[k][k];
        for (int j = k; j < 5; ++j) m[i][j] -= f * m[k][j];
      }
    }
    double sol[4];
    for (int i = 3; i >= 0; --i) {
      double t = m[i][4];
      for (int j = i + 1; j < 4; ++j) t -= m[i][j] * sol[j];
      sol[i] = t / m[i][i];
    }
    for (int i = 0; i < 4; ++i) {
      s.c1[i] = nf::testing::real_from_decimal(a[i][0]);
      s.c2[i] = nf::testing::real_from_decimal(a[i][1]);
      s.c3[i] = nf::testing::real_from_decimal(a[i][2]);
      s.c4[i] = nf::testing::real_from_decimal(a[i][3]);
      s.rhs[i] = nf::testing::real_from_decimal(b[i]);
    }
    ASSERT_EQ(solve(s, messages_), 0) << "trial " << trial;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(nf::testing::to_double(s.rhs[i]), sol[i], 1e-5 * (1.0 + std::fabs(sol[i])))
          << "trial " << trial << " unknown " << (i + 1);
    }
  }
  EXPECT_EQ(messages_.count, 0);
}

}  // namespace
