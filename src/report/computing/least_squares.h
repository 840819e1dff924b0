// The least-squares fit of the noise parameters to more than four
// measurements, in double precision.
//
// The device is described in the admittance form of the noise equation,
//   F = fmin + (rn / g) |y - yopt|^2,   y = g + j b = (1 - Gs) / (1 + Gs),
// with yopt = g_opt + j b_opt (NoiseParameters, its members). The fit first solves the linear form
// of that equation (the four unknowns of the four-point fit, N equations) in the least-squares
// sense, then refines the four parameters by Gauss-Newton on the noise figures in dB. Both solves
// go through a Householder QR factorisation; the normal equations are never formed.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "report/vocabulary/noise_parameters.h"
#include "report/vocabulary/source_point.h"

namespace nf::report {

inline constexpr int kUnknowns = 4;

// One row of a system of the fit.
struct Row {
  double values[kUnknowns] = {};
  double& operator[](int j) { return values[j]; }
  double operator[](int j) const { return values[j]; }
};

// no_real_optimum is an outcome of the four-point fit only: the least-squares
// fit starts its refinement elsewhere when its linear estimate has none.
enum class FitOutcome { converged, no_real_optimum, singular, no_convergence };

struct LeastSquaresFit {
  FitOutcome outcome = FitOutcome::singular;
  NoiseParameters parameters;
  int iterations = 0;  // Gauss-Newton corrections applied
  // The linear estimate was unphysical (gopt^2 <= 0 or r <= 0) and the
  // refinement started at the quietest measured source.
  bool started_at_quietest = false;
};

// Least-squares solution of the m x 4 system a x = rhs (m = a.size() >= 4,
// rhs.size() == m) by Householder QR with the columns scaled to unit length
// first. a and rhs are overwritten. Returns false when the columns are
// linearly dependent to rounding: a diagonal element of R at or below 1e-10
// times the largest one.
bool solve_least_squares(std::span<Row> a, std::span<double> rhs, double x[kUnknowns]);

// The weights of a weighted fit, 1/u per point (SourcePoint::u_db), when
// every point has its own uncertainty and they are not all equal; empty
// otherwise, and the fit is unweighted: equal uncertainties give the
// unweighted fit to the bit. The fits below minimise the sum of squared dB
// residuals, each times its weight.
std::vector<double> fit_weights(std::span<const SourcePoint> points);

// The noise figure (dB) the parameters give at a source admittance g + j b;
// not a number when the noise factor is not positive there.
double model_noise_figure_db(const NoiseParameters& p, double g, double b);

inline constexpr int kNoPointLeftOut = -1;

// Fits the points, all of them or all but the one left out; at least four
// must be used. Memory and time are linear in the number of points.
//
// Stopping rule of the refinement: the iteration stops, converged, when a
// correction is at most 1e-10 of its parameter (with 1e-6 as the smallest
// scale of a parameter), when the decrease of the sum of squared dB
// residuals that the factorisation predicts for the correction (|Q^T e|^2)
// is at most the rounding of that sum (sqrt(m) units in its last place, m
// the points used), or when no fraction 1, 1/2, 1/4 ... 2^-30 of the
// correction whose predicted decrease is above that rounding lowers the sum
// (a stationary point to rounding). A correction is applied with the largest
// of those fractions that lowers the sum. After 100 corrections without
// stopping the outcome is no_convergence.
LeastSquaresFit fit_least_squares(std::span<const SourcePoint> points,
                                  int left_out = kNoPointLeftOut);

// The fits' systems and residuals, kept from one fit to the next: a fit
// whose points fit in them allocates nothing. The fits of one set of points
// without each of them share its rows of the linear estimate: linear holds
// them (one per point) once prepare_linear made them, and a fit in the
// workspace takes them from there (it must then be of those points).
struct FitWorkspace {
  // Room for n values, left as they are until written: a fit writes every
  // row and residual of its systems before it reads one, so that a large
  // set's pages are taken where its rows are made, side by side.
  template <typename T>
  class Scratch {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

   public:
    T* data() { return values_.get(); }
    std::size_t size() const { return size_; }
    // At least n values; those held before are dropped.
    void reserve(std::size_t n) {
      if (n <= size_) return;
      values_.reset();
      size_ = 0;
      T* fresh = static_cast<T*>(std::malloc(n * sizeof(T)));
      if (fresh == nullptr) throw std::bad_alloc();
      values_.reset(fresh);
      size_ = n;
    }

   private:
    struct Free {
      void operator()(T* values) const { std::free(values); }
    };
    std::unique_ptr<T, Free> values_;
    std::size_t size_ = 0;
  };
  Scratch<Row> a;
  Scratch<double> rhs;
  Scratch<double> residual;
  Scratch<double> trial_residual;
  std::vector<Row> linear;
  std::vector<double> linear_weight;  // the points' fit_weights, with linear
  // Room for systems of m rows.
  void reserve(std::size_t m);
  void prepare_linear(std::span<const SourcePoint> points);
};

// The same fit in the given workspace.
LeastSquaresFit fit_least_squares(std::span<const SourcePoint> points, int left_out,
                                  FitWorkspace& work);

// The fits of the points without each of them in turn: fits[i] is
// fit_least_squares(points, i, work) to the bit (fits.size() must be
// points.size()). They are made a few at a time side by side, each pass of
// their factorisations serving all of them, which hides the latency of one
// system's sums behind the others'.
void fit_least_squares_without_each(std::span<const SourcePoint> points, FitWorkspace& work,
                                    std::span<LeastSquaresFit> fits);

// The refinement alone (Gauss-Newton with the stopping rule above), started
// at the given parameters: a fit without one point started at the fit of all.
LeastSquaresFit refine_least_squares(std::span<const SourcePoint> points, int left_out,
                                     const NoiseParameters& start);
LeastSquaresFit refine_least_squares(std::span<const SourcePoint> points, int left_out,
                                     const NoiseParameters& start, FitWorkspace& work);

// The points whose use flag is set (all when use is empty), in their order.
std::vector<SourcePoint> selected_points(std::span<const SourcePoint> points,
                                         std::span<const bool> use);

// Fits the points whose use flag is set (all when use is empty).
LeastSquaresFit fit_selected(std::span<const SourcePoint> points, std::span<const bool> use);

}  // namespace nf::report
