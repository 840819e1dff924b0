// The usual patterns a plan is compared with: the centre and one ring, or
// the centre and two rings, of evenly spaced source points; and the
// nearest distinct candidates of a pattern, for a tuner that can set only
// the candidates.
#pragma once

#include <complex>
#include <span>
#include <string>
#include <vector>

#include "report/vocabulary/stop_check.h"

namespace nf::report {

struct Ring {
  int points = 0;  // 0: no ring
  double radius = 0.0;
  double rotation_deg = 0.0;  // of its first point
};

struct UsualShape {
  Ring inner;  // points 0: the centre and the outer ring only
  Ring outer;
};

// The radii of the rings: the reach times 0.25, 0.3125, ... 1 (13 radii;
// 0.2 to 0.8 in steps of 0.05 for a reach of 0.8).
inline constexpr int kUsualRadii = 13;
double usual_radius(int index, double reach);

// The usual shapes of k points (k >= 4) within the reach: the centre and
// k - 1 points on one ring, at each radius, in 4 rotations of a quarter of
// the points' spacing; and (k >= 7) the centre, an inner ring of n and an
// outer ring of k - 1 - n points (each at least 3; at most 12 divisions
// for a large k), at every pair of radii, the outer ring in 4 rotations
// and the inner one in 2 rotations of half its spacing against it (2 and 1
// rotations above 50 points).
std::vector<UsualShape> usual_shapes(int k, double reach);

// The points of a shape: the centre, then the inner ring's, then the outer
// ring's.
std::vector<std::complex<double>> usual_points(const UsualShape& shape);

// "the centre and 11 points at 0.800 from 0.00 deg" or "the centre, 5
// points at 0.350 from 0.00 deg and 6 at 0.800 from 30.00 deg".
std::string usual_shape_text(const UsualShape& shape);

// Candidates sorted into square cells, for nearest-candidate questions in
// time independent of their number.
struct CandidateCells {
  double low = -1.0;  // the cells cover [low, low + side * cell) in both axes
  double cell = 2.0;
  int side = 1;
  std::vector<std::vector<int>> members;  // side * side cells, row by row
};

// The usable candidates (usable[c] != 0) sorted into cells.
CandidateCells sort_into_cells(std::span<const std::complex<double>> candidates,
                               const std::vector<char>& usable);

// Each point of pattern moved to its nearest candidate not taken yet
// (marked in taken, which the caller clears; ties to the lower index).
// Fewer indices than points when the candidates run out, none when poll
// asks to stop.
std::vector<int> nearest_distinct(const CandidateCells& cells,
                                  std::span<const std::complex<double>> candidates,
                                  std::span<const std::complex<double>> pattern,
                                  std::vector<char>& taken, StopPoll& poll);

}  // namespace nf::report
