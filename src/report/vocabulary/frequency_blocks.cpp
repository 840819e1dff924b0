// The frequencies of a sweep per block (frequency_blocks.h).
#include "report/vocabulary/frequency_blocks.h"

#include <algorithm>

#include "report/vocabulary/parallel_blocks.h"

namespace nf::report {
namespace {

// Blocks per thread: the threads take them in turn, so a thread that meets
// slower frequencies takes fewer blocks.
constexpr std::size_t kBlocksPerWorker = 4;

}  // namespace

std::size_t frequencies_per_block(const SweepSize& size) {
  const std::size_t all = std::max<std::size_t>(size.frequencies, 1);
  if (size.frequencies < kFewestSideBySideFrequencies || size.largest > kPointsPerBlock) {
    return all;
  }
  const std::size_t workers = static_cast<std::size_t>(available_workers());
  const std::size_t threads = std::min(workers, size.measurements / kMeasurementsPerThread);
  if (threads <= 1) return all;
  const std::size_t blocks = threads < workers ? threads : kBlocksPerWorker * workers;
  return std::max<std::size_t>(1, (size.frequencies + blocks - 1) / blocks);
}

}  // namespace nf::report
