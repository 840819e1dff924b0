// The libFuzzer entry of one fuzz target: NOISEFIT_FUZZ_ENTRY names the
// target body (tests/support/fuzz_targets.h). A broken invariant ends the
// run with its description, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "support/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = nf::fuzzing::NOISEFIT_FUZZ_ENTRY(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "broken invariant: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
