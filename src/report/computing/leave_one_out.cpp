// Leave-one-out predictions: refits for small sets, the moment series beyond.
#include "report/computing/leave_one_out.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "report/vocabulary/parallel_blocks.h"

namespace nf::report {
namespace {

constexpr int kN = kUnknowns;
constexpr int kMaxNewtonSteps = 25;
// The last Newton correction, in the relative change of the noise factors
// (W-norm): Newton's method converges quadratically here, so the error left
// after a correction of 1e-10 is of the order of 1e-20.
constexpr double kNewtonTolerance = 1e-10;
// A chord step (see fit_without) must shrink by this factor at least.
constexpr double kChordContraction = 0.1;
// 10 log10 F = kA ln F.
const double kA = 10.0 / std::log(10.0);

struct Vector {
  double v[kN] = {};
  double& operator[](int j) { return v[j]; }
  double operator[](int j) const { return v[j]; }
};

struct Matrix {
  Vector rows[kN];
  Vector& operator[](int j) { return rows[j]; }
  const Vector& operator[](int j) const { return rows[j]; }
};

// The moment tensors of the points at the full fit, in the scaled parameters
// (symmetric; kept in full for simple contractions).
struct Moments {
  Vector m1;
  Matrix m2;
  double m3[kN][kN][kN] = {};
  double m4[kN][kN][kN][kN] = {};
  Matrix gram;  // sum of z z^T
};

// One point in the scaled parameters: its noise factor at the full fit is t,
// and t (1 + u . z) after a change u of the scaled parameters (t itself is
// not kept).
struct ScaledPoint {
  Vector z{};
  double e = 0.0;  // dB residual at the full fit
};

// With w_m = F^m d^m(e^2)/dF^m at the full fit:
//   w1 = -2A e, w2 = 2A (A + e), w3 = -2A (3A + 2e), w4 = 2A (11A + 6e),
// a point's term of the gradient of S at u is
//   (w1 + w2 s + w3 s^2/2 + w4 s^3/6) z,  s = u . z.
struct Point {
  double w1 = 0.0, w2 = 0.0, w3 = 0.0, w4 = 0.0;
};

Point weights_of(double e) {
  Point w;
  w.w1 = -2.0 * kA * e;
  w.w2 = 2.0 * kA * (kA + e);
  w.w3 = -2.0 * kA * (3.0 * kA + 2.0 * e);
  w.w4 = 2.0 * kA * (11.0 * kA + 6.0 * e);
  return w;
}

LeftOutPrediction prediction_of(const LeastSquaresFit& fit, const SourcePoint& s, bool refitted) {
  LeftOutPrediction out;
  out.refitted = refitted;
  const double predicted = model_noise_figure_db(fit.parameters, s.g, s.b);
  if (fit.outcome != FitOutcome::converged || !std::isfinite(predicted)) return out;
  out.ok = true;
  out.error_db = s.nf_db - predicted;
  return out;
}

Vector features(const SourcePoint& s) {
  return Vector{{1.0, 1.0 / s.g, (s.g * s.g + s.b * s.b) / s.g, -2.0 * s.b / s.g}};
}

// Cholesky solution of h x = rhs; false when h is not positive definite.
bool solve_positive(Matrix h, Vector rhs, Vector& x) {
  for (int j = 0; j < kN; ++j) {
    double d = h[j][j];
    for (int k = 0; k < j; ++k) d -= h[j][k] * h[j][k];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    h[j][j] = std::sqrt(d);
    for (int i = j + 1; i < kN; ++i) {
      double v = h[i][j];
      for (int k = 0; k < j; ++k) v -= h[i][k] * h[j][k];
      h[i][j] = v / h[j][j];
    }
  }
  for (int i = 0; i < kN; ++i) {
    double v = rhs[i];
    for (int k = 0; k < i; ++k) v -= h[i][k] * rhs[k];
    rhs[i] = v / h[i][i];
  }
  for (int i = kN - 1; i >= 0; --i) {
    double v = rhs[i];
    for (int k = i + 1; k < kN; ++k) v -= h[k][i] * x[k];
    x[i] = v / h[i][i];
  }
  return true;
}

double quadratic_form(const Matrix& m, const Vector& u) {
  // Row by row, so that the four sums are independent of one another.
  double row[kN];
  for (int j = 0; j < kN; ++j) {
    row[j] = m[j][0] * u[0] + m[j][1] * u[1] + m[j][2] * u[2] + m[j][3] * u[3];
  }
  return u[0] * row[0] + u[1] * row[1] + u[2] * row[2] + u[3] * row[3];
}

class SeriesLeaveOneOut {
 public:
  // False when the series cannot be set up (a noise factor not positive, a
  // feature column of zeros): every point is then refitted.
  bool prepare(std::span<const SourcePoint> points, const NoiseParameters& p) {
    c_ = Vector{{p.fmin - 2.0 * p.rn * p.g_opt, p.rn * (p.g_opt * p.g_opt + p.b_opt * p.b_opt),
                 p.rn, p.rn * p.b_opt}};
    gopt_negative_ = p.g_opt < 0.0;
    scaled_.resize(points.size());
    // Each point's terms on its own, side by side; the sums in their order.
    std::atomic<bool> defined{true};
    for_each_block(points.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const Vector phi = features(points[k]);
        double t = 0.0;
        for (int j = 0; j < kN; ++j) t += c_[j] * phi[j];
        if (!(t > 0.0) || !std::isfinite(t)) {
          defined = false;
          return;
        }
        ScaledPoint& s = scaled_[k];
        s.e = points[k].nf_db - kA * std::log(t);
        for (int j = 0; j < kN; ++j) s.z[j] = phi[j] / t;
      }
    });
    if (!defined) return false;
    Vector sum_of_squares{};
    for (const ScaledPoint& s : scaled_) {
      for (int j = 0; j < kN; ++j) sum_of_squares[j] += s.z[j] * s.z[j];
    }
    for (int j = 0; j < kN; ++j) {
      scale_[j] = std::sqrt(sum_of_squares[j]);
      if (!(scale_[j] > 0.0) || !std::isfinite(scale_[j])) return false;
    }
    std::vector<double> longest_of((points.size() + kPointsPerBlock - 1) /
                                   kPointsPerBlock);  // squared, per block
    for_each_block(points.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
      double longest = 0.0;
      for (std::size_t k = first; k < last; ++k) {
        ScaledPoint& s = scaled_[k];
        double length = 0.0;
        for (int j = 0; j < kN; ++j) {
          s.z[j] /= scale_[j];
          length += s.z[j] * s.z[j];
        }
        if (length > longest) longest = length;
      }
      longest_of[first / kPointsPerBlock] = longest;
    });
    double longest = 0.0;
    for (const double l : longest_of) {
      if (l > longest) longest = l;
    }
    longest_z_ = std::sqrt(longest);
    accumulate();
    pack();
    // M2^-1, column by column; M2 not positive definite: no series.
    for (int c = 0; c < kN; ++c) {
      Vector unit{};
      unit[c] = 1.0;
      Vector column;
      if (!solve_positive(moments_.m2, unit, column)) return false;
      for (int r = 0; r < kN; ++r) m2_inverse_[r][c] = column[r];
    }
    return true;
  }

  // The fit without point i; false when the series does not reach (the
  // caller refits).
  //
  // Newton's method on the series, its Hessian at u = 0 kept while it
  // converges fast (the chord method): that Hessian, M2 less the point's own
  // term, is inverted through M2's inverse (Sherman-Morrison), so a step
  // costs the series' gradient only. Where a step shrinks by less than
  // kChordContraction the Hessian is formed at every step from then on.
  bool fit_without(std::span<const SourcePoint> points, int i, LeastSquaresFit& out) const {
    const ScaledPoint& s = scaled_[static_cast<std::size_t>(i)];
    const Point own = weights_of(s.e);
    // H0^-1 x = M2^-1 x + y (y . x) w2 / (1 - w2 z . y), y = M2^-1 z.
    Vector y;
    double zy = 0.0;
    for (int a = 0; a < kN; ++a) {
      double v = 0.0;
      for (int b = 0; b < kN; ++b) v += m2_inverse_[a][b] * s.z[b];
      y[a] = v;
      zy += s.z[a] * v;
    }
    const double denominator = 1.0 - own.w2 * zy;
    if (!(denominator > 0.0)) return false;  // H0 not positive definite
    const double downdate = own.w2 / denominator;
    Vector u{};
    bool converged = false;
    bool newton = false;
    double previous = 0.0;
    for (int step = 0; step < kMaxNewtonSteps && !converged; ++step) {
      // The left-out point's own terms of the series are taken out again,
      // so that its term is dropped exactly (its change is the largest).
      double sigma = 0.0;
      for (int j = 0; j < kN; ++j) sigma += u[j] * s.z[j];
      const double g1 = own.w1 + own.w2 * sigma + own.w3 * sigma * sigma / 2.0 +
                        own.w4 * sigma * sigma * sigma / 6.0;
      Vector gradient;
      Vector d;
      if (newton) {
        Matrix hessian;
        model_at(u, gradient, hessian);
        const double g2 = own.w2 + own.w3 * sigma + own.w4 * sigma * sigma / 2.0;
        Vector minus_gradient;
        for (int j = 0; j < kN; ++j) {
          minus_gradient[j] = -(gradient[j] - g1 * s.z[j]);
          for (int k = 0; k < kN; ++k) hessian[j][k] -= g2 * s.z[j] * s.z[k];
        }
        if (!solve_positive(hessian, minus_gradient, d)) return false;
      } else {
        if (step == 0) {
          gradient = moments_.m1;  // at u = 0 the series' gradient is M1
        } else {
          gradient_at(u, gradient);
        }
        Vector r;
        for (int j = 0; j < kN; ++j) r[j] = gradient[j] - g1 * s.z[j];
        double yr = 0.0;
        for (int j = 0; j < kN; ++j) yr += y[j] * r[j];
        for (int a = 0; a < kN; ++a) {
          double v = 0.0;
          for (int b = 0; b < kN; ++b) v += m2_inverse_[a][b] * r[b];
          d[a] = -(v + y[a] * yr * downdate);
        }
      }
      for (int j = 0; j < kN; ++j) u[j] += d[j];
      // The remainder of the series is of the order of the sum of the fourth
      // powers of the other points' relative changes s_k, which is at most
      // max s_k^2 * sum s_k^2; sum s_k^2 = u^T W u - s_i^2, and max |s_k| is
      // at most its root and at most |u| max |z_k|.
      double own_change = 0.0;
      for (int j = 0; j < kN; ++j) own_change += u[j] * s.z[j];
      const double others =
          std::fmax(quadratic_form(moments_.gram, u) - own_change * own_change, 0.0);
      double length = 0.0;
      for (int j = 0; j < kN; ++j) length += u[j] * u[j];
      const double largest = std::fmin(others, length * longest_z_ * longest_z_);
      if (!(largest * others <= kTaylorReach * kTaylorReach * kTaylorReach * kTaylorReach)) {
        return false;
      }
      const double size = std::sqrt(quadratic_form(moments_.gram, d));
      converged = size <= kNewtonTolerance;
      if (step > 0 && !(size <= kChordContraction * previous)) newton = true;
      previous = size;
    }
    if (!converged) return false;

    // Back to the admittance form: r = c3, bopt = c4 / r,
    // gopt^2 = c2 / r - bopt^2, fmin = c1 + 2 r gopt.
    Vector c;
    for (int j = 0; j < kN; ++j) c[j] = c_[j] + u[j] / scale_[j];
    NoiseParameters q;
    q.rn = c[2];
    if (!(q.rn > 0.0)) return false;
    q.b_opt = c[3] / q.rn;
    const double gopt2 = c[1] / q.rn - q.b_opt * q.b_opt;
    if (!(gopt2 > 0.0) || !std::isfinite(gopt2)) return false;
    q.g_opt = gopt_negative_ ? -std::sqrt(gopt2) : std::sqrt(gopt2);
    q.fmin = c[0] + 2.0 * q.rn * q.g_opt;
    const SourcePoint& left_out = points[static_cast<std::size_t>(i)];
    const double dg = left_out.g - q.g_opt;
    const double db = left_out.b - q.b_opt;
    const double f = q.fmin + q.rn / left_out.g * (dg * dg + db * db);
    if (!(f > 0.0) || !std::isfinite(f)) return false;  // no prediction there
    out = LeastSquaresFit{};
    out.outcome = FitOutcome::converged;
    out.parameters = q;
    return true;
  }

 private:
  // The sums of the points' terms (see Point) as moment tensors.
  void accumulate() {
    Moments& m = moments_;
    // The sums over the sorted indices, in local arrays in the order the
    // loops visit them (the compiler keeps them out of memory it must
    // reload).
    constexpr int kPairsOf = kN * (kN + 1) / 2;
    constexpr int kTriplesOf = kN * (kN + 1) * (kN + 2) / 6;
    constexpr int kQuadruplesOf = kN * (kN + 1) * (kN + 2) * (kN + 3) / 24;
    double m1[kN] = {}, gram[kPairsOf] = {}, m2[kPairsOf] = {}, m3[kTriplesOf] = {},
           m4[kQuadruplesOf] = {};
    // Each sum over all the points in their order, three groups of them
    // side by side: the sums up to the third order, the fourth order's with
    // a first index of 0, the rest of them.
    const auto sums = [&](bool lower, int first_a, int last_a) {
      double l1[kN] = {}, lgram[kPairsOf] = {}, l2[kPairsOf] = {}, l3[kTriplesOf] = {},
             l4[kQuadruplesOf] = {};
      for (std::size_t k = 0; k < scaled_.size(); ++k) {
        const ScaledPoint& s = scaled_[k];
        const Point w = weights_of(s.e);
        const double w1 = w.w1, w2 = w.w2, w3 = w.w3, w4 = w.w4;
        const double z[kN] = {s.z[0], s.z[1], s.z[2], s.z[3]};
        int pair = 0, triple = 0, quadruple = 0;
        for (int a = 0; a < kN; ++a) {
          if (lower) l1[a] += w1 * z[a];
          for (int b = a; b < kN; ++b, ++pair) {
            const double zab = z[a] * z[b];
            if (lower) {
              lgram[pair] += zab;
              l2[pair] += w2 * zab;
            }
            for (int c = b; c < kN; ++c, ++triple) {
              const double zabc = zab * z[c];
              if (lower) l3[triple] += w3 * zabc;
              if (a < first_a || a >= last_a) {
                quadruple += kN - c;
                continue;
              }
              for (int d = c; d < kN; ++d, ++quadruple) l4[quadruple] += w4 * zabc * z[d];
            }
          }
        }
      }
      int pair = 0, triple = 0, quadruple = 0;
      for (int a = 0; a < kN; ++a) {
        if (lower) m1[a] = l1[a];
        for (int b = a; b < kN; ++b, ++pair) {
          if (lower) {
            gram[pair] = lgram[pair];
            m2[pair] = l2[pair];
          }
          for (int c = b; c < kN; ++c, ++triple) {
            if (lower) m3[triple] = l3[triple];
            for (int d = c; d < kN; ++d, ++quadruple) {
              if (a >= first_a && a < last_a) m4[quadruple] = l4[quadruple];
            }
          }
        }
      }
    };
    const std::function<void()> groups[] = {[&] { sums(true, 0, 0); }, [&] { sums(false, 0, 1); },
                                            [&] { sums(false, 1, kN); }};
    if (scaled_.size() > kPointsPerBlock) {
      run_side_by_side(groups);
    } else {
      sums(true, 0, kN);
    }
    {
      int pair = 0, triple = 0, quadruple = 0;
      for (int a = 0; a < kN; ++a) {
        m.m1[a] = m1[a];
        for (int b = a; b < kN; ++b, ++pair) {
          m.gram[a][b] = gram[pair];
          m.m2[a][b] = m2[pair];
          for (int c = b; c < kN; ++c, ++triple) {
            m.m3[a][b][c] = m3[triple];
            for (int d = c; d < kN; ++d, ++quadruple) m.m4[a][b][c][d] = m4[quadruple];
          }
        }
      }
    }
    // Fill the symmetric entries from the sorted ones.
    for (int a = 0; a < kN; ++a) {
      for (int b = 0; b < kN; ++b) {
        const int ab[2] = {std::min(a, b), std::max(a, b)};  // sorted
        m.gram[a][b] = m.gram[ab[0]][ab[1]];
        m.m2[a][b] = m.m2[ab[0]][ab[1]];
        for (int c = 0; c < kN; ++c) {
          int i3[3] = {a, b, c};
          std::sort(i3, i3 + 3);
          m.m3[a][b][c] = m.m3[i3[0]][i3[1]][i3[2]];
          for (int d = 0; d < kN; ++d) {
            int i4[4] = {a, b, c, d};
            std::sort(i4, i4 + 4);
            m.m4[a][b][c][d] = m.m4[i4[0]][i4[1]][i4[2]][i4[3]];
          }
        }
      }
    }
  }

  // The gradient of the series of S at u: M1 + M2 u + M3 u u / 2 +
  // M4 u u u / 6, the tensors' products taken over their sorted indices.
  void gradient_at(const Vector& u, Vector& gradient) const {
    double uu[kPairs];
    double uuu[kTriples];
    int k = 0;
    for (int b = 0; b < kN; ++b) {
      for (int c = b; c < kN; ++c, ++k) uu[k] = (b == c ? 1.0 : 2.0) * u[b] * u[c];
    }
    k = 0;
    for (int b = 0; b < kN; ++b) {
      for (int c = b; c < kN; ++c) {
        for (int d = c; d < kN; ++d, ++k) {
          uuu[k] = (b == d ? 1.0 : (b == c || c == d ? 3.0 : 6.0)) * u[b] * u[c] * u[d];
        }
      }
    }
    // Over the index outside, so that the four components' sums run side
    // by side.
    const Moments& m = moments_;
    double third[kN] = {};
    double fourth[kN] = {};
    for (int j = 0; j < kPairs; ++j) {
      for (int a = 0; a < kN; ++a) third[a] += m3_packed_[j][a] * uu[j];
    }
    for (int j = 0; j < kTriples; ++j) {
      for (int a = 0; a < kN; ++a) fourth[a] += m4_packed_[j][a] * uuu[j];
    }
    for (int a = 0; a < kN; ++a) {
      const double g =
          m.m1[a] + m.m2[a][0] * u[0] + m.m2[a][1] * u[1] + m.m2[a][2] * u[2] + m.m2[a][3] * u[3];
      gradient[a] = g + 0.5 * third[a] + fourth[a] / 6.0;
    }
  }

  // The gradient and Hessian of the series of S at u (the tensors are
  // symmetric: each pair a <= b is formed once).
  void model_at(const Vector& u, Vector& gradient, Matrix& hessian) const {
    const Moments& m = moments_;
    double uu[kN][kN];
    for (int c = 0; c < kN; ++c) {
      for (int d = 0; d < kN; ++d) uu[c][d] = u[c] * u[d];
    }
    Matrix m3u{};   // M3 . u
    Matrix m4uu{};  // M4 . u . u
    for (int a = 0; a < kN; ++a) {
      for (int b = a; b < kN; ++b) {
        double v3 = 0.0;
        double v4 = 0.0;
        for (int c = 0; c < kN; ++c) {
          v3 += m.m3[a][b][c] * u[c];
          for (int d = 0; d < kN; ++d) v4 += m.m4[a][b][c][d] * uu[c][d];
        }
        m3u[a][b] = v3;
        m3u[b][a] = v3;
        m4uu[a][b] = v4;
        m4uu[b][a] = v4;
      }
    }
    for (int a = 0; a < kN; ++a) {
      double g = m.m1[a];
      for (int b = 0; b < kN; ++b) {
        g += (m.m2[a][b] + 0.5 * m3u[a][b] + m4uu[a][b] / 6.0) * u[b];
        hessian[a][b] = m.m2[a][b] + m3u[a][b] + 0.5 * m4uu[a][b];
      }
      gradient[a] = g;
    }
  }

  // M3 and M4 over the sorted index pairs b <= c and triples b <= c <= d
  // (gradient_at weighs each by how often it occurs among all orders).
  void pack() {
    int k = 0;
    for (int b = 0; b < kN; ++b) {
      for (int c = b; c < kN; ++c, ++k) {
        for (int a = 0; a < kN; ++a) m3_packed_[k][a] = moments_.m3[a][b][c];
      }
    }
    k = 0;
    for (int b = 0; b < kN; ++b) {
      for (int c = b; c < kN; ++c) {
        for (int d = c; d < kN; ++d, ++k) {
          for (int a = 0; a < kN; ++a) m4_packed_[k][a] = moments_.m4[a][b][c][d];
        }
      }
    }
  }

  static constexpr int kPairs = kN * (kN + 1) / 2;
  static constexpr int kTriples = kN * (kN + 1) * (kN + 2) / 6;

  Vector c_{};
  Vector scale_{};
  double longest_z_ = 0.0;
  bool gopt_negative_ = false;
  std::vector<ScaledPoint> scaled_;
  Moments moments_;
  Matrix m2_inverse_{};
  double m3_packed_[kPairs][kN] = {};
  double m4_packed_[kTriples][kN] = {};
};

}  // namespace

FitsWithoutEach fits_without_each(std::span<const SourcePoint> points, const NoiseParameters& full,
                                  LeaveOneOutMethod method) {
  FitsWithoutEach out;
  const int count = static_cast<int>(points.size());
  out.fits.resize(points.size());
  out.refitted.assign(points.size(), true);
  FitWorkspace work;
  if (method == LeaveOneOutMethod::refit_every_point || count <= kRefitUpTo) {
    fit_least_squares_without_each(points, work, out.fits);
    out.refits = count;
    return out;
  }
  out.by_series = true;
  out.full = full;
  SeriesLeaveOneOut series;
  const bool prepared = series.prepare(points, full);
  // The series' fits side by side (each point's on its own), then the
  // refits of the points where it did not reach, in order.
  const std::unique_ptr<bool[]> by_series = std::make_unique<bool[]>(points.size());
  if (prepared) {
    for_each_block(points.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        by_series[k] = series.fit_without(points, static_cast<int>(k), out.fits[k]);
      }
    });
  }
  for (int i = 0; i < count; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (by_series[k]) {
      out.refitted[k] = false;
      continue;
    }
    out.fits[k] = refine_least_squares(points, i, full, work);
    ++out.refits;
  }
  return out;
}

std::vector<LeftOutPrediction> leave_one_out(std::span<const SourcePoint> points,
                                             const FitsWithoutEach& without_each) {
  std::vector<LeftOutPrediction> out(points.size());
  if (without_each.fits.size() != points.size()) return out;
  for_each_block(points.size(), kPointsPerBlock, [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      out[k] = prediction_of(without_each.fits[k], points[k], without_each.refitted[k]);
    }
  });
  return out;
}

std::vector<LeftOutPrediction> leave_one_out(std::span<const SourcePoint> points,
                                             const NoiseParameters& full,
                                             LeaveOneOutMethod method) {
  return leave_one_out(points, fits_without_each(points, full, method));
}

}  // namespace nf::report
