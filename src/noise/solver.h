// The fixed 4x4 linear-system solver: Gaussian elimination with scaled partial
// pivoting (row sizes kept with the positions, ties to the later row) and
// back substitution. Arrays hold equations 1..4 at indices 0..3.
#pragma once

#include <cstdint>

#include "services/real.h"

namespace nf {

enum class SolveStatus : std::int32_t {
  solved = 0,
  zero_diagonal = 1,  // a zero main-diagonal element
  zero_row = 2,       // a row of zeros
};

// The solver's two messages, one per failed solve.
enum class SolverMessage { zero_row, zero_diagonal };

// Where the solver's messages go: the caller decides (the dialogue writes
// them on the console unit, noisefit-report keeps them).
class SolverMessages {
 public:
  virtual void write(SolverMessage message) = 0;

 protected:
  ~SolverMessages() = default;
};

// Keeps the messages instead of showing them.
class CollectedSolverMessages final : public SolverMessages {
 public:
  void write(SolverMessage message) override {
    last = message;
    ++count;
  }
  int count = 0;
  SolverMessage last = SolverMessage::zero_row;
};

// The position (1 to 4) of the largest of four values; ties go to the later
// position.
std::int32_t index_of_largest(const Real values[4]);

// Solves the system given column by column (c1..c4, rhs): solved leaves the
// solution in rhs; zero_diagonal and zero_row give their message to messages.
SolveStatus solve_4x4(Real c1[4], Real c2[4], Real c3[4], Real c4[4], Real rhs[4],
                      SolverMessages& messages);

}  // namespace nf
