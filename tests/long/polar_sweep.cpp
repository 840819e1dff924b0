// polar_to_complex and the cosine and sine it takes, over far more values
// than the unit tests: run by hand (a minute or two on four threads).
//
//   cos-sin    every pattern x with |x| < 2^27, both signs: real_cos_sin(x)
//              gives real_cos(x) and real_sin(x) bit for bit (sincos of the
//              double against std::cos and std::sin one at a time).
//   angles     every single-precision angle a with |a| <= 360 degrees, m one
//              of eight magnitudes in turn: polar_to_complex(m, a, RAD) gives
//              the bits of the composition t = a·RAD, (0, 1)·(t, 0), its
//              complex exponential, times (m, 0).
//   file form  every angle of a measurement file's form (two decimals, -180
//              to 180) with every magnitude of four decimals from 0 to 1,
//              the same comparison.
//
// Prints the counts and the time of each part; exits 1 on any difference.
// usage: polar_sweep [threads] (default 4)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "noise/polar.h"
#include "services/complex.h"
#include "services/failure.h"
#include "services/real.h"

namespace {

using nf::Complex;
using nf::Real;

Complex composed(Real m, Real a, Real RAD) {
  const Real t = nf::real_mul(a, RAD);
  const Complex z = nf::complex_mul(nf::kZero, nf::kOne, t, nf::kZero);
  const Complex e = nf::complex_exp(z);
  return nf::complex_mul(e.re, e.im, m, nf::kZero);
}

struct Counts {
  std::atomic<std::uint64_t> compared{0};
  std::atomic<std::uint64_t> differing{0};
  std::atomic<std::uint64_t> first{~std::uint64_t{0}};
};

void record_difference(Counts& counts, std::uint64_t what) {
  if (counts.differing++ == 0) counts.first = what;
}

// Items first to last of a part, shared among the threads in slices.
void run_part(const char* name, std::uint64_t items,
              const std::function<void(std::uint64_t, std::uint64_t, Counts&)>& slice,
              unsigned threads, bool& all_equal) {
  const auto start = std::chrono::steady_clock::now();
  Counts counts;
  std::atomic<std::uint64_t> next{0};
  constexpr std::uint64_t kSlice = 1 << 20;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        const std::uint64_t first = next.fetch_add(kSlice);
        if (first >= items) return;
        slice(first, std::min(items, first + kSlice), counts);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-10s compared %llu, differing %llu", name,
              static_cast<unsigned long long>(counts.compared.load()),
              static_cast<unsigned long long>(counts.differing.load()));
  if (counts.differing != 0) {
    std::printf(" (first at item 0x%llx)", static_cast<unsigned long long>(counts.first.load()));
  }
  std::printf(", %.1f s\n", seconds);
  if (counts.differing != 0) all_equal = false;
}

// Item k: the pattern k / 2 with the sign k % 2, up to 2^27.
void cos_sin_slice(std::uint64_t first, std::uint64_t last, Counts& counts) {
  std::uint64_t compared = 0;
  for (std::uint64_t k = first; k < last; ++k) {
    const std::uint32_t x =
        static_cast<std::uint32_t>(k >> 1) | static_cast<std::uint32_t>(k << 31);
    const nf::RealCosSin both = nf::real_cos_sin(Real::from_bits(x), nf::RuntimeOp::complex_exp);
    if (both.cos.bits != nf::real_cos(Real::from_bits(x)).bits ||
        both.sin.bits != nf::real_sin(Real::from_bits(x)).bits) {
      record_difference(counts, k);
    }
    ++compared;
  }
  counts.compared += compared;
}

bool same(const Complex& p, const Complex& q) {
  return p.re.bits == q.re.bits && p.im.bits == q.im.bits;
}

constexpr std::uint32_t kMagnitudes[] = {0x00000000u, 0x00000001u, 0x38D1B717u, 0x3E99999Au,
                                         0x3F000000u, 0x3F4CCCCDu, 0x3F7FF972u, 0x3F800000u};
constexpr std::uint32_t k360 = 0x43B40000u;

// Item k: the angle pattern k / 2 (at most 360) with the sign k % 2.
void angle_slice(std::uint64_t first, std::uint64_t last, Counts& counts) {
  std::uint64_t compared = 0;
  for (std::uint64_t k = first; k < last; ++k) {
    const std::uint32_t a =
        static_cast<std::uint32_t>(k >> 1) | static_cast<std::uint32_t>(k << 31);
    const Real m = Real::from_bits(kMagnitudes[(k >> 1) % 8]);
    if (!same(nf::polar_to_complex(m, Real::from_bits(a), nf::kRAD),
              composed(m, Real::from_bits(a), nf::kRAD))) {
      record_difference(counts, k);
    }
    ++compared;
  }
  counts.compared += compared;
}

std::vector<Real> file_angles;
std::vector<Real> file_magnitudes;

// Item k: angle k / magnitudes, magnitude k % magnitudes.
void file_slice(std::uint64_t first, std::uint64_t last, Counts& counts) {
  std::uint64_t compared = 0;
  const std::uint64_t per_angle = file_magnitudes.size();
  for (std::uint64_t k = first; k < last; ++k) {
    const Real a = file_angles[k / per_angle];
    const Real m = file_magnitudes[k % per_angle];
    if (!same(nf::polar_to_complex(m, a, nf::kRAD), composed(m, a, nf::kRAD))) {
      record_difference(counts, k);
    }
    ++compared;
  }
  counts.compared += compared;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4u;
  char text[32];
  for (int i = -18000; i <= 18000; ++i) {
    std::snprintf(text, sizeof text, "%.2f", i / 100.0);
    file_angles.push_back(nf::real_const(text));
  }
  for (int i = 0; i <= 10000; ++i) {
    std::snprintf(text, sizeof text, "%.4f", i / 10000.0);
    file_magnitudes.push_back(nf::real_const(text));
  }
  bool all_equal = true;
  run_part("cos-sin", std::uint64_t{0x4D000000u} * 2, cos_sin_slice, threads, all_equal);
  run_part("angles", (std::uint64_t{k360} + 1) * 2, angle_slice, threads, all_equal);
  run_part("file form", std::uint64_t{file_angles.size()} * file_magnitudes.size(), file_slice,
           threads, all_equal);
  return all_equal ? 0 : 1;
}
