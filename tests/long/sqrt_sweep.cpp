// The square root over every positive pattern: each result must be the
// correctly rounded root or one unit above it; zeros and subnormals give +0.
// Patterns with exponent field 255 are not values of the program and are
// skipped. Prints the counts and the time; exits 1 on any other result.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "services/real.h"

namespace {

// Tallies of one slice. Each worker writes its own instance, so the fields are plain integers with
// no locking. first_wrong means something only while wrong is nonzero, since its initial 0 is
// itself a valid pattern.
struct Counts {
  std::uint64_t exact = 0;
  std::uint64_t above = 0;
  std::uint64_t zeros = 0;
  std::uint64_t wrong = 0;
  std::uint32_t first_wrong = 0;
};

// Covers the half-open range from first up to but not including last. The ranges stay below
// 0x80000000, so the sign bit is clear and x >> 23 is the exponent field without a mask.
void sweep(std::uint32_t first, std::uint32_t last, Counts& counts) {
  for (std::uint32_t x = first; x < last; ++x) {
    const std::uint32_t exp = x >> 23;
    if (exp == 255) continue;
    const std::uint32_t got = nf::real_sqrt(nf::Real::from_bits(x)).bits;
    std::uint32_t want = 0;
    if (exp != 0) {
      // Rounding twice, to double and then to float, still gives the correctly rounded single
      // root, because 53 bits are at least 2 * 24 + 2.
      const double root = std::sqrt(static_cast<double>(std::bit_cast<float>(x)));
      want = std::bit_cast<std::uint32_t>(static_cast<float>(root));
    }
    if (got == want) {
      ++(exp == 0 ? counts.zeros : counts.exact);
    } else if (exp != 0 && got == want + 1) {
      // For positive values the next pattern is the next larger float. The exp test keeps a
      // subnormal that yields pattern 1 out of this count.
      ++counts.above;
    } else if (counts.wrong++ == 0) {
      counts.first_wrong = x;
    }
  }
}

}  // namespace

int main() {
  const auto start = std::chrono::steady_clock::now();
  unsigned threads = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0, which would leave no workers and a division by zero below.
  if (threads == 0) threads = 1;
  if (threads > 16) threads = 16;
  std::vector<Counts> counts(threads);
  std::vector<std::thread> workers;
  const std::uint32_t end = 0x80000000u;
  for (unsigned t = 0; t < threads; ++t) {
    // The product needs 64 bits. Each slice ends where the next begins, so nothing is skipped or
    // repeated: 16 threads get 0x08000000 patterns each.
    const std::uint32_t first = static_cast<std::uint32_t>(std::uint64_t{end} * t / threads);
    const std::uint32_t last = static_cast<std::uint32_t>(std::uint64_t{end} * (t + 1) / threads);
    workers.emplace_back(sweep, first, last, std::ref(counts[t]));
  }
  Counts total;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total.exact += counts[t].exact;
    total.above += counts[t].above;
    total.zeros += counts[t].zeros;
    // Must come before the addition to total.wrong. Slices are joined in ascending order, so the
    // lowest differing pattern is the one kept.
    if (counts[t].wrong != 0 && total.wrong == 0) total.first_wrong = counts[t].first_wrong;
    total.wrong += counts[t].wrong;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t values = total.exact + total.above;
  std::printf("positive normal values: %llu\n", static_cast<unsigned long long>(values));
  std::printf("correctly rounded:      %llu\n", static_cast<unsigned long long>(total.exact));
  std::printf("one unit above:         %llu (%.3f in 10,000)\n",
              static_cast<unsigned long long>(total.above),
              1e4 * static_cast<double>(total.above) / static_cast<double>(values));
  std::printf("zeros and subnormals:   %llu (all +0)\n",
              static_cast<unsigned long long>(total.zeros));
  std::printf("other results:          %llu\n", static_cast<unsigned long long>(total.wrong));
  if (total.wrong != 0) std::printf("first other result at 0x%08X\n", total.first_wrong);
  std::printf("time: %.1f s on %u threads\n", seconds, threads);
  return total.wrong == 0 ? 0 : 1;
}
