// The usual patterns and the nearest distinct candidates (usual_patterns.h).
#include "report/computing/usual_patterns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "report/vocabulary/numbers.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

using CDouble = std::complex<double>;

// Both limits bound the number of shapes. With 78 pairs of radii, each inner count adds 78 * 4 * 2
// = 624 shapes, so 12 counts and the 52 single rings make at most 7540. Above kManyPoints an inner
// count adds only 78 * 2 * 1 = 156.
constexpr int kMaxDivisions = 12;
constexpr int kManyPoints = 50;

// A ring of 0 points adds nothing and never reaches the division, which lets usual_points pass an
// absent inner ring.
void add_ring(const Ring& ring, std::vector<CDouble>& points) {
  for (int i = 0; i < ring.points; ++i) {
    const double deg = ring.rotation_deg + 360.0 * i / ring.points;
    points.push_back(polar_degrees(ring.radius, deg));
  }
}

std::string ring_text(const Ring& ring) {
  return std::to_string(ring.points) + " points at " + printed_fixed(ring.radius, 0, 3) + " from " +
         printed_fixed(ring.rotation_deg, 0, 2) + " deg";
}

// Coordinates outside the grid go to the nearest border cell. With low -0.8, cell 0.4 and side 4,
// x = 0.1 gives floor(2.25) = 2, and x = 2 gives 7, cut to 3. The negated test also sends NaN to
// 0, and comparing before the cast keeps a huge quotient from overflowing int.
int cell_of(double x, const CandidateCells& cells) {
  const double at = std::floor((x - cells.low) / cells.cell);
  if (!(at > 0.0)) return 0;
  return at >= cells.side ? cells.side - 1 : static_cast<int>(at);
}

}  // namespace

double usual_radius(int index, double reach) {
  return reach * (0.25 + 0.0625 * index);
}

std::vector<UsualShape> usual_shapes(int k, double reach) {
  std::vector<UsualShape> shapes;
  // The negated comparison refuses a NaN reach as well as zero and negative ones.
  if (k < 4 || !(reach > 0.0)) return shapes;
  const bool many = k > kManyPoints;
  const std::vector<double> outer_turns =
      many ? std::vector<double>{0.0, 0.5} : std::vector<double>{0.0, 0.25, 0.5, 0.75};
  const std::vector<double> inner_turns =
      many ? std::vector<double>{0.0} : std::vector<double>{0.0, 0.5};
  for (int r = 0; r < kUsualRadii; ++r) {
    for (double turn : outer_turns) {
      UsualShape shape;
      // A turn is a fraction of the spacing between neighbours, since a whole spacing would give
      // the same ring again. For k = 5 the spacing is 90 degrees and the rotations are 0, 22.5, 45
      // and 67.5.
      shape.outer = {k - 1, usual_radius(r, reach), turn * 360.0 / (k - 1)};
      shapes.push_back(shape);
    }
  }
  // Inner rings of 3 to k - 4 points, at most kMaxDivisions of them.
  std::vector<int> inner_counts;
  const int low = 3;
  const int high = k - 4;
  for (int i = 0; high >= low && i < kMaxDivisions; ++i) {
    // Up to 12 possible counts are all taken; more are sampled evenly with both ends kept. For k =
    // 20 the range 3 to 16 has 14 counts, and rounding i * 13 / 11 leaves out 6 and 13.
    const int n =
        high - low + 1 <= kMaxDivisions
            ? low + i
            : low + static_cast<int>(std::lround(1.0 * i * (high - low) / (kMaxDivisions - 1)));
    if (n > high) break;
    if (inner_counts.empty() || inner_counts.back() != n) inner_counts.push_back(n);
  }
  for (int n : inner_counts) {
    // At least 3, because n is at most k - 4.
    const int outer_n = k - 1 - n;
    for (int ri = 0; ri < kUsualRadii; ++ri) {
      for (int ro = ri + 1; ro < kUsualRadii; ++ro) {
        for (double outer_turn : outer_turns) {
          const double outer_rotation = outer_turn * 360.0 / outer_n;
          for (double inner_turn : inner_turns) {
            UsualShape shape;
            shape.outer = {outer_n, usual_radius(ro, reach), outer_rotation};
            // The inner rotation is measured from the outer one, so inner_turn sets how the rings
            // sit against each other. With 5 inner and 6 outer points and both turns 0.5, the
            // outer ring starts at 30 degrees and the inner at 30 + 36 = 66.
            shape.inner = {n, usual_radius(ri, reach), outer_rotation + inner_turn * 360.0 / n};
            shapes.push_back(shape);
          }
        }
      }
    }
  }
  return shapes;
}

std::vector<CDouble> usual_points(const UsualShape& shape) {
  std::vector<CDouble> points{CDouble(0.0, 0.0)};
  add_ring(shape.inner, points);
  add_ring(shape.outer, points);
  return points;
}

std::string usual_shape_text(const UsualShape& shape) {
  if (shape.inner.points == 0) {
    return "the centre and " + ring_text(shape.outer);
  }
  std::string outer = ring_text(shape.outer);
  // Removes the first " points" (7 characters), so that the word is said once, for the inner ring.
  outer.replace(outer.find(" points"), 7, "");
  return "the centre, " + ring_text(shape.inner) + " and " + outer;
}

CandidateCells sort_into_cells(std::span<const CDouble> candidates,
                               const std::vector<char>& usable) {
  CandidateCells cells;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  std::size_t count = 0;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!usable[c]) continue;
    ++count;
    low = std::min({low, candidates[c].real(), candidates[c].imag()});
    high = std::max({high, candidates[c].real(), candidates[c].imag()});
  }
  if (count == 0) return cells;
  // Aims at about two candidates a cell: 200 usable ones give side 10, or 100 cells. The upper
  // clamp bounds the memory of the grid.
  cells.side =
      std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count) / 2.0))), 1, 1024);
  cells.low = low;
  // The slight enlargement keeps the highest coordinate inside the last cell instead of on its far
  // edge. When all coordinates are equal, a cell of 1 avoids a zero width.
  cells.cell = high > low ? (high - low) / cells.side * (1.0 + 1e-12) : 1.0;
  cells.members.assign(static_cast<std::size_t>(cells.side) * static_cast<std::size_t>(cells.side),
                       {});
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!usable[c]) continue;
    const int x = cell_of(candidates[c].real(), cells);
    const int y = cell_of(candidates[c].imag(), cells);
    cells.members[static_cast<std::size_t>(y * cells.side + x)].push_back(static_cast<int>(c));
  }
  return cells;
}

// The choice is greedy: earlier points of pattern take their candidates first, so their order can
// change the result. Marks made in taken remain after an early stop too, so it must be cleared
// before the next pattern.
std::vector<int> nearest_distinct(const CandidateCells& cells, std::span<const CDouble> candidates,
                                  std::span<const CDouble> pattern, std::vector<char>& taken,
                                  StopPoll& poll) {
  std::vector<int> chosen;
  for (const CDouble& point : pattern) {
    if (poll.due()) return {};
    const int px = cell_of(point.real(), cells);
    const int py = cell_of(point.imag(), cells);
    int best = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    // Searches the cells in growing square rings around the point's own; ring = side is enough to
    // cover the grid from any cell.
    for (int ring = 0; ring <= cells.side; ++ring) {
      for (int y = py - ring; y <= py + ring; ++y) {
        if (y < 0 || y >= cells.side) continue;
        const bool edge_row = y == py - ring || y == py + ring;
        // Only the border of the square is new. Its top and bottom rows are walked cell by cell,
        // and the rows between jump from the left column to the right one: ring 2 visits 5 + 5 + 3
        // * 2 = 16 cells.
        for (int x = px - ring; x <= px + ring; x += edge_row ? 1 : 2 * std::max(ring, 1)) {
          if (x < 0 || x >= cells.side) continue;
          for (int c : cells.members[static_cast<std::size_t>(y * cells.side + x)]) {
            if (taken[static_cast<std::size_t>(c)]) continue;
            const double distance = std::abs(candidates[static_cast<std::size_t>(c)] - point);
            if (distance < best_distance || (distance == best_distance && c < best)) {
              best_distance = distance;
              best = c;
            }
          }
        }
      }
      // Every candidate of a farther ring of cells is at least ring cells
      // away.
      if (best >= 0 && best_distance <= ring * cells.cell) break;
    }
    if (best < 0) break;
    taken[static_cast<std::size_t>(best)] = 1;
    chosen.push_back(best);
  }
  return chosen;
}

}  // namespace nf::report
