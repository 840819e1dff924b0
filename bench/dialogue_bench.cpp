// The whole dialogue in this process over the platform in memory: the worked
// example's file, the re-measured optimum, then a number of requests, two in
// three a constant-noise circle and one in three a noise figure below the
// minimum with an arbitrary Gamma. The session ends at the end of input.
//
// Session/0 is the baseline (banner, file, fit, optimum, no request);
// Session/1000 is the figure, with the counter us/request the whole
// session's time divided by its 1,000 requests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "support/in_memory_session.h"
#include "support/memory_platform.h"

namespace {

const char kMeasurementFile[] =
    "0.000 0.00 2.05\n0.300 0.00 1.92\n0.300 90.00 1.92\n0.500 180.00 2.93\n";

std::string session_input(int requests) {
  std::string input = "meas.dat\n1.74\n0.537 45.0\n";
  char line[64];
  for (int i = 0; i < requests; ++i) {
    if (i % 3 == 2) {
      std::snprintf(line, sizeof line, "%.2f\n%.3f %.1f\n", 0.50 + 0.01 * (i % 120),
                    0.05 + 0.001 * (i % 800), -180.0 + 0.7 * (i % 500));
    } else {
      std::snprintf(line, sizeof line, "%.2f\n", 1.80 + 0.01 * (i % 200));
    }
    input += line;
  }
  return input;
}

void BM_Dialogue_Session(benchmark::State& state) {
  const int requests = static_cast<int>(state.range(0));
  const std::string input = session_input(requests);
  std::size_t output_bytes = 0;
  for (auto _ : state) {
    nf::MemoryPlatform platform;
    platform.set_input(input);
    platform.add_file("meas.dat", kMeasurementFile);
    const nf::testing::SessionResult result = nf::testing::run_session(platform);
    if (result.exit_status != 0) {
      state.SkipWithError("the session did not end with status 0");
      break;
    }
    output_bytes = result.out.size();
    benchmark::DoNotOptimize(output_bytes);
  }
  state.counters["output_bytes"] = static_cast<double>(output_bytes);
  if (requests > 0) {
    state.counters["us/request"] =
        benchmark::Counter(requests * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
  }
}
BENCHMARK(BM_Dialogue_Session)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
