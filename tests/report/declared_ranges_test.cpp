// The ranges of the declared uncertainties: one table for the options, the
// help text and (tests/python/test_declared_ranges.py) the Python module.
#include "report/vocabulary/declared_ranges.h"

#include <gtest/gtest.h>

#include <string>

#include "report/command/options.h"
#include "report_exe.h"
#include "support/child_process.h"
#include "synthetic.h"

namespace nf::report {
namespace {

TEST(DeclaredRanges, BoundsAndTheirText) {
  EXPECT_TRUE(within(kSigmaNfRange, 1e-4));
  EXPECT_TRUE(within(kSigmaNfRange, 10.0));
  EXPECT_FALSE(within(kSigmaNfRange, 0.0));
  EXPECT_FALSE(within(kSigmaNfRange, 9.99e-5));
  EXPECT_FALSE(within(kSigmaNfRange, 10.000001));
  EXPECT_FALSE(within(kSigmaNfRange, std::nan("")));
  EXPECT_TRUE(within(kSigmaGammaRange, 0.0));
  EXPECT_TRUE(within(kSigmaGammaRange, 1e-6));
  EXPECT_FALSE(within(kSigmaGammaRange, 1e-300));
  EXPECT_FALSE(within(kSigmaGammaRange, -0.01));
  EXPECT_EQ(range_text(kSigmaNfRange), "from 0.0001 to 10 dB");
  EXPECT_EQ(range_text(kSigmaGammaRange), "0, or from 1e-06 to 0.25");
}

// --help says the table's ranges.
TEST(DeclaredRanges, TheHelpTextSaysThem) {
  std::string help = usage_text();
  // The option's description without its line breaks and indentation.
  std::string flat;
  for (std::size_t i = 0; i < help.size(); ++i) {
    if (help[i] == '\n') {
      flat += ' ';
      while (i + 1 < help.size() && help[i + 1] == ' ') ++i;
    } else {
      flat += help[i];
    }
  }
  EXPECT_NE(flat.find("standard uncertainty of a measured noise figure (" +
                      range_text(kSigmaNfRange) + "; default 0.05 dB)"),
            std::string::npos)
      << help;
  EXPECT_NE(flat.find("standard uncertainty of each component of Gamma_s (" +
                      range_text(kSigmaGammaRange) + "; default 0)"),
            std::string::npos)
      << help;
}

// The smallest accepted uncertainty gives finite spreads and a declared line
// that shows it.
TEST(DeclaredRanges, TheSmallestUncertaintyIsShownAndFinite) {
  nf::testing::TempDir dir;
  nf::testing::Noise noise(3);
  dir.write_file("m.txt", nf::testing::measurement_file({0.5, 0.2, 0.5, 60.0}, 9, &noise, 1e-4));
  const nf::testing::ChildResult r = nf::testing::run_report(dir, {"--sigma-nf", "1e-4", "m.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("declared: noise figure +-0.0001 dB (--sigma-nf)"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("inf"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace nf::report
