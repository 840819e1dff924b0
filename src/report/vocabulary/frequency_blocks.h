// The frequencies of a sweep taken side by side: each frequency is fitted and
// written on its own, so a pass over them (the fits, a rendering) runs in
// blocks of frequencies on several threads, each frequency's results in its
// own place, the same to the bit whatever the number of threads.
#pragma once

#include <cstddef>

namespace nf::report {

// What the choice of blocks looks at.
struct SweepSize {
  std::size_t frequencies = 0;
  std::size_t measurements = 0;  // over every frequency
  std::size_t largest = 0;       // the measurements of the largest frequency
};

// A thread is taken for every kMeasurementsPerThread measurements of the
// sweep (at most available_workers()): starting one (and its share of the
// kernel's work at its end) costs about as much as fitting and writing a
// tenth of that, measured whole process; a sweep of fewer than two threads'
// worth, or of fewer than kFewestSideBySideFrequencies, stays on the calling
// thread.
inline constexpr std::size_t kMeasurementsPerThread = 120;
inline constexpr std::size_t kFewestSideBySideFrequencies = 4;

// The frequencies per block of a pass over the sweep (for_each_block): all
// of them, one block on the calling thread, when the sweep is small or when
// a frequency is large enough to run its own passes side by side (so that
// the threads of the two never pile up); otherwise one block per thread
// taken, or, with every worker taken, blocks of a few frequencies, several
// per thread, for an even share.
std::size_t frequencies_per_block(const SweepSize& size);

}  // namespace nf::report
