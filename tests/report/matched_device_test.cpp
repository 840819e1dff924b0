// A matched device (GAopt = 0, as scikit-rf's own test device has): the
// four-point fit gives 0 exactly, whose angle the program's arc tangent
// refuses. noisefit-report shows it as 0 at angle 0, like its circles'
// centres there; Python gives the same (tests/python/test_matched_device.py).
#include <gtest/gtest.h>

#include <string>

#include "report_exe.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::TempDir;

constexpr char kMatched[] = "0 0 1.00\n0.5 0 1.50\n0.5 120 1.50\n0.5 -120 1.50\n";

TEST(MatchedDevice, TheOptimumIsZeroAtAngleZero) {
  TempDir dir;
  dir.write_file("matched.txt", kMatched);
  const ChildResult table = nf::testing::run_report(dir, {"matched.txt", "--circle", "2"});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  EXPECT_NE(table.out.find("  gradient r=     .115  -  optimum NFopt=  1.00\n"
                           "     G=      .000m       .000a\n"),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("    NFcir(db)=  2.00  Gcir=      .000m       .000a  radius="),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("    ang GAopt deg  0.00        undefined\n"), std::string::npos)
      << table.out;

  const ChildResult json = nf::testing::run_report(dir, {"--json", "matched.txt"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  EXPECT_NE(json.out.find("\"gamma_opt\": {\"mag\": 0, \"ang\": 0, \"re\": 0, \"im\": 0}"),
            std::string::npos)
      << json.out;
  const ChildResult line =
      nf::testing::run_report(dir, {"--touchstone", "--freq", "2", "matched.txt"});
  ASSERT_EQ(line.exit_status, 0) << line.err;
  EXPECT_EQ(line.out,
            "2 1.0000001 0 0 0.11520911\n! standard uncertainties (noise figure +-0.05 dB, "
            "Gamma_s +-0): NFmin 0.05 dB, |Gopt| 0.0306, angle undefined, Rn/50 0.0139\n");
}

}  // namespace
}  // namespace nf::report
