// Reals of the tests, from their decimal text.
#pragma once

#include "services/real.h"

namespace nf::testing {

// The program's value of a decimal constant such as "0.537".
inline Real R(const char* text) {
  return real_const(text);
}

}  // namespace nf::testing
