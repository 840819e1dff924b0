// The ranges of the declared uncertainties (declared_ranges.h).
#include "report/vocabulary/declared_ranges.h"

#include "report/vocabulary/printed.h"

namespace nf::report {

// Tests a value against a declared range and words that range for messages, with zero decided by
// its own flag, not by the bounds.
bool within(const DeclaredRange& range, double value) {
  // Zero is below low in both tables, so it is settled before the bounds; -0.0 takes this path
  // too.
  if (value == 0.0) return range.zero_allowed;
  return value >= range.low && value <= range.high;
}

std::string range_text(const DeclaredRange& range) {
  const std::string span =
      "from " + printed("%g", range.low) + " to " + printed("%g", range.high) + range.unit;
  return range.zero_allowed ? "0, or " + span : span;
}

std::string range_refusal(const DeclaredRange& range) {
  return std::string(range.what) + " must be a number " + range_text(range);
}

}  // namespace nf::report
