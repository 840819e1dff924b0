// The real and complex operations, each beside the machine's own float
// operation measured the same way.
//
// Two shapes per operation:
// - Chain: every operation takes the previous result, so the figure is the
//   latency of one operation (plus one AND and one OR that keep the value in
//   a fixed binade, applied alike to both sides).
// - Stream: 1,024 independent operations on prepared operands, results
//   stored, so the figure is the throughput. The stream loops are kept
//   scalar (no vectorisation) on both sides: the program does one value at a
//   time.
// Each figure is the counter ns/op (shown in seconds: 6.2n is 6.2 ns).
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "services/complex.h"
#include "services/real.h"

// GCC applies this to one function at a time, so each function that holds a timed loop needs it.
// Without it the compiler could turn a float stream into SIMD code, and its figure would be for
// several values at once while the Real side stays scalar.
#define NF_SCALAR __attribute__((optimize("no-tree-vectorize")))

namespace {

using nf::Complex;
using nf::Real;

// Must stay a power of two: the complex division streams wrap their index with & (kStream - 1), so
// index 1023 + 1 becomes 0.
constexpr int kStream = 1024;
// Operations in one pass of the benchmark loop. The loop's own cost is spread over all 64 of them,
// and per_operation gets the same number to divide by.
constexpr int kChain = 64;

// The time of one operation, shown as the counter ns/op.
void per_operation(benchmark::State& state, int operations) {
  // The rate flag multiplies operations by the iteration count and divides by the elapsed time;
  // the invert flag turns operations per second into seconds per operation. With 64 operations in
  // a 400 ns iteration the counter is 400 / 64 = 6.25 ns, shown as 6.25n. The number passed must
  // match the loop's real operation count or the figure is off by that factor.
  state.counters["ns/op"] = benchmark::Counter(
      operations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Keeps the fraction and puts the value into the binade of exponent_bits.
inline Real remix(Real x, std::uint32_t exponent_bits) {
  // The mask keeps the 23 fraction bits and drops sign and exponent, so a negative or zero result
  // also comes back as a positive value in the binade. For example 3.0 (0x40400000) becomes
  // 0x3FC00000, which is 1.5. Without this a chain of additions or multiplications would soon
  // leave the normal range.
  return Real::from_bits((x.bits & 0x007FFFFFu) | exponent_bits);
}
// The same two bit operations as for Real, so both chains carry the same extra cost and it cancels
// in the comparison.
inline float remix(float x, std::uint32_t exponent_bits) {
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(x) & 0x007FFFFFu) | exponent_bits);
}

// Each constant is an exponent field with an empty fraction, so it can be ORed onto masked
// fraction bits without disturbing them.
constexpr std::uint32_t kOneBinade = 0x3F800000u;  // [1, 2)
constexpr std::uint32_t kTwoBinade = 0x40000000u;  // [2, 4)

// Operands in [1, 2) (or the binade given), the same bits for both sides.
std::vector<std::uint32_t> operand_bits(unsigned seed, std::uint32_t exponent_bits = kOneBinade) {
  // The standard fixes this generator's sequence, so a seed gives the same operands in each run
  // and for both number types. Two operand arrays need two seeds, or they would be equal.
  std::mt19937 generator(seed);
  std::vector<std::uint32_t> bits(kStream);
  for (auto& b : bits) b = (generator() & 0x007FFFFFu) | exponent_bits;
  return bits;
}
// Conversion happens before the timed loop starts, so its cost and the vector's growth stay out of
// the figures.
std::vector<Real> reals(const std::vector<std::uint32_t>& bits) {
  std::vector<Real> out;
  for (auto b : bits) out.push_back(Real::from_bits(b));
  return out;
}
std::vector<float> floats(const std::vector<std::uint32_t>& bits) {
  std::vector<float> out;
  for (auto b : bits) out.push_back(std::bit_cast<float>(b));
  return out;
}

// --- binary operations --------------------------------------------------

template <typename T, typename Op>
NF_SCALAR void chain_binary(benchmark::State& state, Op op, std::uint32_t binade) {
  // Only the first of these values is used: it is the constant second operand, in [1, 2) whatever
  // binade the running value is kept in.
  const auto c_bits = operand_bits(2);
  T c;
  if constexpr (std::is_same_v<T, Real>) {
    c = Real::from_bits(c_bits[0]);
  } else {
    c = std::bit_cast<float>(c_bits[0]);
  }
  // The chain starts from the constant's own fraction. With Sub and kOneBinade the first step is c
  // - c = 0, which remix turns into 1.0; the next result, 1.0 - c, is zero or negative and loses
  // its sign in the same way.
  T x = remix(c, binade);
  for (auto _ : state) {
    // Each call needs the x of the call before, so the processor cannot overlap them and the loop
    // measures latency. x also carries over from one iteration to the next.
    for (int i = 0; i < kChain; ++i) x = remix(op(x, c), binade);
    benchmark::DoNotOptimize(x);
  }
  per_operation(state, kChain);
}

// Takes no binade, unlike the chain: the results are stored and never fed back, so they need no
// remix, and both operands lie in [1, 2).
template <typename T, typename Op>
NF_SCALAR void stream_binary(benchmark::State& state, Op op) {
  std::vector<T> a;
  std::vector<T> b;
  if constexpr (std::is_same_v<T, Real>) {
    a = reals(operand_bits(3));
    b = reals(operand_bits(4));
  } else {
    a = floats(operand_bits(3));
    b = floats(operand_bits(4));
  }
  std::vector<T> out(kStream);
  for (auto _ : state) {
    for (int i = 0; i < kStream; ++i)
      out[static_cast<std::size_t>(i)] =
          op(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
    // Publishing the pointer and then clobbering memory makes the stores count as observed.
    // Without the pair the compiler could drop the stores, and the operations with them.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_operation(state, kStream);
}

// The expressions are pasted into lambdas whose parameters are a and b, so a use must spell its
// operands with these names. The binade reaches only the two chain functions. The last BENCHMARK
// has no semicolon because the use supplies it.
#define NF_BINARY(name, real_expr, float_expr, binade)                    \
  void BM_##name##_Real_Chain(benchmark::State& s) {                      \
    chain_binary<Real>(                                                   \
        s, [](Real a, Real b) { return real_expr; }, binade);             \
  }                                                                       \
  void BM_##name##_Float_Chain(benchmark::State& s) {                     \
    chain_binary<float>(                                                  \
        s, [](float a, float b) { return float_expr; }, binade);          \
  }                                                                       \
  void BM_##name##_Real_Stream(benchmark::State& s) {                     \
    stream_binary<Real>(s, [](Real a, Real b) { return real_expr; });     \
  }                                                                       \
  void BM_##name##_Float_Stream(benchmark::State& s) {                    \
    stream_binary<float>(s, [](float a, float b) { return float_expr; }); \
  }                                                                       \
  BENCHMARK(BM_##name##_Real_Chain);                                      \
  BENCHMARK(BM_##name##_Float_Chain);                                     \
  BENCHMARK(BM_##name##_Real_Stream);                                     \
  BENCHMARK(BM_##name##_Float_Stream)

// a is the running value (chain) or the first operand (stream).
NF_BINARY(Add, nf::real_add(a, b), a + b, kOneBinade);
NF_BINARY(Sub, nf::real_sub(a, b), a - b, kOneBinade);
NF_BINARY(Mul, nf::real_mul(a, b), a* b, kOneBinade);
NF_BINARY(Div, nf::real_div(a, b), a / b, kOneBinade);
// Both operands are positive and within a factor of two of each other, so the angles lie between
// about 0.46 and 1.11 radians; other quadrants are not timed.
NF_BINARY(Atan2, nf::real_atan2(a, b), std::atan2(a, b), kOneBinade);

// --- unary operations ---------------------------------------------------

template <typename T, typename Op>
NF_SCALAR void chain_unary(benchmark::State& state, Op op, std::uint32_t binade) {
  // The starting value is drawn in the chain's binade directly, so the first call already gets an
  // argument from the intended range.
  const auto bits = operand_bits(5, binade);
  T x;
  if constexpr (std::is_same_v<T, Real>) {
    x = Real::from_bits(bits[0]);
  } else {
    x = std::bit_cast<float>(bits[0]);
  }
  for (auto _ : state) {
    for (int i = 0; i < kChain; ++i) x = remix(op(x), binade);
    benchmark::DoNotOptimize(x);
  }
  per_operation(state, kChain);
}

// Here the stream takes the binade too, because a unary operation's argument range matters even
// when results are not fed back.
template <typename T, typename Op>
NF_SCALAR void stream_unary(benchmark::State& state, Op op, std::uint32_t binade) {
  std::vector<T> a;
  if constexpr (std::is_same_v<T, Real>) {
    a = reals(operand_bits(6, binade));
  } else {
    a = floats(operand_bits(6, binade));
  }
  std::vector<T> out(kStream);
  for (auto _ : state) {
    for (int i = 0; i < kStream; ++i)
      out[static_cast<std::size_t>(i)] = op(a[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_operation(state, kStream);
}

// Works as NF_BINARY does, with a as the only operand name, but hands the binade to the stream
// functions as well as the chains.
#define NF_UNARY(name, real_expr, float_expr, binade)   \
  void BM_##name##_Real_Chain(benchmark::State& s) {    \
    chain_unary<Real>(                                  \
        s, [](Real a) { return real_expr; }, binade);   \
  }                                                     \
  void BM_##name##_Float_Chain(benchmark::State& s) {   \
    chain_unary<float>(                                 \
        s, [](float a) { return float_expr; }, binade); \
  }                                                     \
  void BM_##name##_Real_Stream(benchmark::State& s) {   \
    stream_unary<Real>(                                 \
        s, [](Real a) { return real_expr; }, binade);   \
  }                                                     \
  void BM_##name##_Float_Stream(benchmark::State& s) {  \
    stream_unary<float>(                                \
        s, [](float a) { return float_expr; }, binade); \
  }                                                     \
  BENCHMARK(BM_##name##_Real_Chain);                    \
  BENCHMARK(BM_##name##_Float_Chain);                   \
  BENCHMARK(BM_##name##_Real_Stream);                   \
  BENCHMARK(BM_##name##_Float_Stream)

NF_UNARY(Sqrt, nf::real_sqrt(a), std::sqrt(a), kOneBinade);
// Arguments in [2, 4): the logarithm never reaches 0.
NF_UNARY(Log10, nf::real_log10(a), std::log10(a), kTwoBinade);
// Exponents in [1, 2) give results from 10 up to 100, which remix folds back: 10^1.5 is about
// 31.62, or 1.976 x 16, so the next exponent is 1.976.
NF_UNARY(Pow10, nf::real_pow(nf::kTen, a), std::pow(10.0f, a), kOneBinade);
// |z| with the running value as real part and a fixed imaginary part.
NF_UNARY(ComplexAbs, nf::complex_abs(Complex{a, Real::from_bits(0x3F1A9FBEu)}),
         std::abs(std::complex<float>(a, 0.604f)), kOneBinade);

// --- compare ------------------------------------------------------------

// Chain: the next value depends on the outcome of the comparison.
NF_SCALAR void BM_Compare_Real_Chain(benchmark::State& state) {
  const Real c = Real::from_bits(0x3FC00000u);  // 1.5
  Real x = Real::from_bits(0x3F9E0419u);
  for (auto _ : state) {
    for (int i = 0; i < kChain; ++i) {
      // The comparison enters the sum as 0 or 1, so the next value cannot be formed before it is
      // known. From 0x3F9E0419, which is below 1.5, the step gives 0x3F9F275F. A carry out of the
      // fraction is removed by remix, so the value wraps around within [1, 2) and falls on both
      // sides of 1.5 in turn.
      x = remix(Real::from_bits(x.bits + 0x00012345u + static_cast<std::uint32_t>(x < c)),
                kOneBinade);
    }
    benchmark::DoNotOptimize(x);
  }
  per_operation(state, kChain);
}
NF_SCALAR void BM_Compare_Float_Chain(benchmark::State& state) {
  const float c = 1.5f;
  float x = std::bit_cast<float>(0x3F9E0419u);
  for (auto _ : state) {
    for (int i = 0; i < kChain; ++i) {
      // The step is an integer addition on the bit pattern, not a float addition, so this chain
      // visits the same bit patterns as the Real one.
      x = remix(std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) + 0x00012345u +
                                     static_cast<std::uint32_t>(x < c)),
                kOneBinade);
    }
    benchmark::DoNotOptimize(x);
  }
  per_operation(state, kChain);
}
// Stream: compare two operands and count the outcomes (real_compare, the
// three-way form the program calls, and the operator < the formulas use).
NF_SCALAR void BM_Compare_Real_Stream(benchmark::State& state) {
  // The three compare streams use seeds 7 and 8, so they see the same pairs in the same order.
  const auto a = reals(operand_bits(7));
  const auto b = reals(operand_bits(8));
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kStream; ++i) {
      // Adding up the results keeps each comparison in use; the total itself has no meaning for
      // the figure.
      sum += nf::real_compare(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
    }
    benchmark::DoNotOptimize(sum);
  }
  per_operation(state, kStream);
}
NF_SCALAR void BM_CompareLess_Real_Stream(benchmark::State& state) {
  const auto a = reals(operand_bits(7));
  const auto b = reals(operand_bits(8));
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kStream; ++i) {
      sum += a[static_cast<std::size_t>(i)] < b[static_cast<std::size_t>(i)] ? 1 : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  per_operation(state, kStream);
}
NF_SCALAR void BM_Compare_Float_Stream(benchmark::State& state) {
  const auto a = floats(operand_bits(7));
  const auto b = floats(operand_bits(8));
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kStream; ++i) {
      const float x = a[static_cast<std::size_t>(i)];
      const float y = b[static_cast<std::size_t>(i)];
      // Gives 1, 0 or -1 without a branch: for x = 1.25 and y = 1.75 it is 0 - 1 = -1.
      sum += static_cast<int>(x > y) - static_cast<int>(x < y);
    }
    benchmark::DoNotOptimize(sum);
  }
  per_operation(state, kStream);
}
BENCHMARK(BM_Compare_Real_Chain);
BENCHMARK(BM_Compare_Float_Chain);
BENCHMARK(BM_Compare_Real_Stream);
BENCHMARK(BM_CompareLess_Real_Stream);
BENCHMARK(BM_Compare_Float_Stream);

// --- complex division ---------------------------------------------------

NF_SCALAR void BM_ComplexDiv_Real_Chain(benchmark::State& state) {
  const Complex d{Real::from_bits(0x3FB33333u), Real::from_bits(0x3F4CCCCDu)};  // 1.4 + 0.8i
  Complex z{Real::from_bits(0x3F9E0419u), Real::from_bits(0x3FD1EB85u)};
  for (auto _ : state) {
    for (int i = 0; i < kChain; ++i) {
      const Complex q = nf::complex_div(z, d);
      // The two parts are remixed separately. The first quotient is about 1.169 + 0.503i, and its
      // imaginary part is doubled to about 1.006. Without this, z would shrink by |d|, about 1.61,
      // at each division and run towards zero.
      z = Complex{remix(q.re, kOneBinade), remix(q.im, kOneBinade)};
    }
    benchmark::DoNotOptimize(z);
  }
  per_operation(state, kChain);
}
NF_SCALAR void BM_ComplexDiv_Float_Chain(benchmark::State& state) {
  const std::complex<float> d(1.4f, 0.8f);
  std::complex<float> z(std::bit_cast<float>(0x3F9E0419u), 1.64f);
  for (auto _ : state) {
    for (int i = 0; i < kChain; ++i) {
      const std::complex<float> q = z / d;
      z = std::complex<float>(remix(q.real(), kOneBinade), remix(q.imag(), kOneBinade));
    }
    benchmark::DoNotOptimize(z);
  }
  per_operation(state, kChain);
}
NF_SCALAR void BM_ComplexDiv_Real_Stream(benchmark::State& state) {
  const auto a = reals(operand_bits(9));
  const auto b = reals(operand_bits(10));
  std::vector<Complex> out(kStream);
  for (auto _ : state) {
    for (int i = 0; i < kStream; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const auto j = static_cast<std::size_t>((i + 1) & (kStream - 1));
      // The divisor is the next pair with its parts swapped, so two arrays serve for four
      // operands; for the last index j is 0. Both its parts are at least 1, so the division stays
      // far from a zero divisor.
      out[k] = nf::complex_div(Complex{a[k], b[k]}, Complex{b[j], a[j]});
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_operation(state, kStream);
}
NF_SCALAR void BM_ComplexDiv_Float_Stream(benchmark::State& state) {
  // Seeds 9 and 10 again, and the same pairing below, so both sides divide the same numbers.
  const auto a = floats(operand_bits(9));
  const auto b = floats(operand_bits(10));
  std::vector<std::complex<float>> out(kStream);
  for (auto _ : state) {
    for (int i = 0; i < kStream; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const auto j = static_cast<std::size_t>((i + 1) & (kStream - 1));
      out[k] = std::complex<float>(a[k], b[k]) / std::complex<float>(b[j], a[j]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_operation(state, kStream);
}
BENCHMARK(BM_ComplexDiv_Real_Chain);
BENCHMARK(BM_ComplexDiv_Float_Chain);
BENCHMARK(BM_ComplexDiv_Real_Stream);
BENCHMARK(BM_ComplexDiv_Float_Stream);

}  // namespace
