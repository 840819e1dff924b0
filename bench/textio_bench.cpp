// Field editing and free-form input.
//
// F editing: edit_fixed of one value under each field the dialogue writes,
// beside snprintf("%*.*f") of the same value (the machine's own decimal
// conversion). Free-form input: one value read by a free-form statement
// from a line the platform serves from memory, beside strtof of the same
// text.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "services/real.h"
#include "textio/format.h"
#include "textio/free_input.h"
#include "textio/units.h"

namespace {

using nf::Real;

// Each list must hold exactly eight strings: both field loops convert indexes 0 to 7 and the
// counters divide by 8. A shorter list would compile, leaving null pointers that would go to
// real_const.
struct Field {
  int width;
  int decimals;
  const char* values[8];  // typical values shown in that field
};

// The fields of the dialogue's texts and what they show.
constexpr Field kF53 = {5, 3, {"0.000", "0.300", "0.537", "0.5", "0.7", "0.25", "0.45", "0.999"}};
constexpr Field kF72 = {
    7, 2, {"0.0", "90.0", "180.0", "-60.0", "45.0", "135.0", "-150.5", "12.34"}};
constexpr Field kF52 = {5, 2, {"2.05", "1.92", "2.93", "1.13", "0.72", "3.5", "1.84", "9.99"}};
constexpr Field kF93 = {9, 3, {"0.119", "0.25", "0.3512", "1.2", "0.0871", "0.6", "0.4", "0.15"}};
constexpr Field kF62 = {6, 2, {"1.74", "2.0", "2.74", "1.5", "3.0", "0.4", "1.01", "10.25"}};
constexpr Field kF83 = {8, 3, {"0.537", "45.0", "0.412", "-120.3", "0.0", "179.9", "0.15", "-5.5"}};
constexpr Field kF84 = {8, 4, {"0.2571", "0.1", "0.4863", "0.0123", "0.35", "0.6", "0.0", "0.9"}};

// The strings become Real values before the timed loop, so an iteration times eight edits and no
// parsing.
void edit_field(benchmark::State& state, const Field& field) {
  Real values[8];
  for (int i = 0; i < 8; ++i) values[i] = nf::real_const(field.values[i]);
  char out[16];
  for (auto _ : state) {
    for (const Real value : values) {
      nf::edit_fixed(value, field.width, field.decimals, out);
      benchmark::DoNotOptimize(out);
    }
  }
  // The rate is 8 times the iterations over the elapsed time, and kInvert turns it into seconds
  // per field: 1,000 iterations in 0.4 ms are 20,000,000 fields a second, shown as 50n. The 8 must
  // match the length of values.
  state.counters["ns/field"] = benchmark::Counter(
      8, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void printf_field(benchmark::State& state, const Field& field) {
  double values[8];
  for (int i = 0; i < 8; ++i) {
    // The bits are reinterpreted as a float and widened, which is exact, so snprintf formats the
    // very value edit_fixed gets and not a double parsed from the text.
    values[i] = static_cast<double>(std::bit_cast<float>(nf::real_const(field.values[i]).bits));
  }
  char out[32];
  for (auto _ : state) {
    for (const double value : values) {
      // Width and decimals are passed as int arguments: for kF72, -60.0 is written as " -60.00",
      // seven characters.
      std::snprintf(out, sizeof out, "%*.*f", field.width, field.decimals, value);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["ns/field"] = benchmark::Counter(
      8, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// NF_FIELD(F53) makes and registers BM_EditFixed_F53 and BM_Snprintf_F53, both on kF53, so a
// constant named k plus the argument must exist. The last line has no semicolon; the use supplies
// it.
#define NF_FIELD(name)                            \
  void BM_EditFixed_##name(benchmark::State& s) { \
    edit_field(s, k##name);                       \
  }                                               \
  void BM_Snprintf_##name(benchmark::State& s) {  \
    printf_field(s, k##name);                     \
  }                                               \
  BENCHMARK(BM_EditFixed_##name);                 \
  BENCHMARK(BM_Snprintf_##name)

NF_FIELD(F53);
NF_FIELD(F72);
NF_FIELD(F52);
NF_FIELD(F93);
NF_FIELD(F62);
NF_FIELD(F83);
NF_FIELD(F84);

// Console input that repeats one line forever, with nothing recorded.
class RepeatedLinePlatform final : public nf::Platform {
 public:
  // The pointer is kept, not the text, so the line must outlive the platform. It must also not be
  // empty: with length 0 the wrap test would never match and position_ would run past the end.
  explicit RepeatedLinePlatform(const char* line) : line_(line), length_(std::strlen(line)) {}
  nf::IoResult open_existing(const char*, int, nf::Access) override { return {0, 2}; }
  nf::IoResult read(nf::Handle handle, char* buffer, int count) override {
    if (handle != 0) return {0, 6};
    if (count == 1) {  // as the units read the console
      *buffer = line_[position_];
      position_ = position_ + 1 == length_ ? 0 : position_ + 1;
      return {1, 0};
    }
    // A longer request runs over the end of the line: 8 bytes of "0.537\n" from its start are
    // "0.537\n0.", and position_ is left at 2 for the next call.
    int n = 0;
    while (n < count) {
      buffer[n++] = line_[position_];
      if (++position_ == length_) position_ = 0;
    }
    return {n, 0};
  }
  // Reports the full count as written and discards the bytes.
  nf::IoResult write(nf::Handle, const char*, int count) override { return {count, 0}; }
  int close(nf::Handle) override { return 6; }
  nf::IoResult seek_relative(nf::Handle, std::int32_t) override { return {0, 6}; }
  int command_tail(char*, int) override { return 0; }

 private:
  const char* line_;
  std::size_t length_;
  std::size_t position_ = 0;
};

void BM_FreeFormValue(benchmark::State& state) {
  RepeatedLinePlatform platform("0.537\n");
  nf::Run run(platform);
  nf::start_io(run);
  nf::open_unit(run, 5, "con", 3);
  Real value;
  for (auto _ : state) {
    nf::begin_free_input(run, 5);
    nf::read_real_item(run, value);
    nf::end_free_input(run);
    benchmark::DoNotOptimize(value);
  }
  // Compares bits, after the loop so that it is not timed; it checks the last value read.
  if (value.bits != nf::real_const("0.537").bits) state.SkipWithError("wrong value read");
  nf::close_all_units(run);
}
BENCHMARK(BM_FreeFormValue);

// Two values on a line, as the optimum and Gamma answers are typed.
void BM_FreeFormPair(benchmark::State& state) {
  RepeatedLinePlatform platform("0.537 45.0\n");
  nf::Run run(platform);
  nf::start_io(run);
  nf::open_unit(run, 5, "con", 3);
  Real magnitude;
  Real angle;
  for (auto _ : state) {
    nf::begin_free_input(run, 5);
    nf::read_real_item(run, magnitude);
    nf::read_real_item(run, angle);
    nf::end_free_input(run);
    benchmark::DoNotOptimize(magnitude);
    benchmark::DoNotOptimize(angle);
  }
  nf::close_all_units(run);
}
BENCHMARK(BM_FreeFormPair);

void BM_Strtof(benchmark::State& state) {
  char text[] = "0.537";
  for (auto _ : state) {
    // Makes the compiler assume the text may have changed, so the conversion cannot be folded to a
    // constant or moved out of the loop.
    benchmark::DoNotOptimize(text);
    float value = std::strtof(text, nullptr);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Strtof);

}  // namespace
