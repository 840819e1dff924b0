// Tests that need a tool of their own (scikit-rf, Chromium, tmux) skip with
// the reason when it is missing, unless the run requires every tool:
// scripts/test.sh installs them all and sets NOISEFIT_REQUIRE_TOOLS, so there
// a missing tool fails the test instead of passing it by skipping what the
// README promises.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace nf::testing {

inline bool tools_required() {
  const char* value = std::getenv("NOISEFIT_REQUIRE_TOOLS");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

}  // namespace nf::testing

// Skips (or, where every tool is required, fails) the current test when
// PRESENT is false, with REASON.
#define NF_NEEDS_TOOL(present, reason)                          \
  do {                                                          \
    if (!(present)) {                                           \
      if (nf::testing::tools_required()) {                      \
        FAIL() << reason << " (NOISEFIT_REQUIRE_TOOLS is set)"; \
      }                                                         \
      GTEST_SKIP() << reason;                                   \
    }                                                           \
  } while (0)
