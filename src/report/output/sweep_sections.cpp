// A sweep's frequencies written side by side (sweep_sections.h).
#include "report/output/sweep_sections.h"

#include "report/vocabulary/frequency_blocks.h"
#include "report/vocabulary/parallel_blocks.h"

namespace nf::report {

std::vector<std::string> frequency_texts(const SweepReport& sweep, const FrequencyWriter& write) {
  std::vector<std::string> texts(sweep.frequencies.size());
  // Student's t factors of the sweep's degrees of freedom, found once here
  // for every block (a bisection each).
  CoverageFactors known;
  for (const FrequencyReport& f : sweep.frequencies) {
    if (!f.failed) (void)expanded_from_residuals(f.report.uncertainty.uncertainties, &known);
  }
  for_each_block(texts.size(), frequencies_per_block(sweep_size(sweep)),
                 [&](std::size_t first, std::size_t last) {
                   CoverageFactors coverage = known;
                   for (std::size_t i = first; i < last; ++i) write(i, texts[i], coverage);
                 });
  return texts;
}

}  // namespace nf::report
