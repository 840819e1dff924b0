// The text of a sweep's frequencies, each written on its own: side by side
// on several threads when the sweep is large enough (frequency_blocks.h),
// each frequency's text in its own buffer, the buffers joined in order, so
// that the output is the same to the bit whatever the threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "report/computing/expanded_uncertainty.h"
#include "report/computing/sweep_report.h"

namespace nf::report {

// write(i, out, coverage) writes frequency i's text into out (empty);
// coverage holds the factors of the sweep's degrees of freedom, found before
// the blocks, and those its block found since (each block has its own). The texts of every
// frequency, in order.
using FrequencyWriter =
    std::function<void(std::size_t i, std::string& out, CoverageFactors& coverage)>;
std::vector<std::string> frequency_texts(const SweepReport& sweep, const FrequencyWriter& write);

}  // namespace nf::report
