// The numbers of a failure as the report prints them, for comparisons in
// tests.
#pragma once

#include "services/failure.h"

namespace nf::testing {

inline int code_of(const RunFailure& failure) {
  return code_number(failure.code);
}
inline int status_of(const RunFailure& failure) {
  return static_cast<int>(failure.failure_class);
}

}  // namespace nf::testing
