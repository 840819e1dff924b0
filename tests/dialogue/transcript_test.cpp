// Whole sessions of the real executable: standard input piped, standard
// output compared byte for byte with the expected transcript, the exit
// status checked, and no file left behind in the working folder.
//
// The case format is described in support/transcript_case.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/in_memory_session.h"
#include "support/transcript_case.h"

namespace nf::testing {
namespace {

// The first line on which two transcripts differ, for the failure message.
std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const std::size_t from = want.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t start = from == std::string::npos ? 0 : from + 1;
  return "first difference at byte " + std::to_string(i) +
         "\n  want: " + escaped(want.substr(start, 90)) +
         "\n  got:  " + escaped(got.substr(start, 90));
}

class Transcript : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(Transcript, MatchesByteForByte) {
  const TranscriptCase c = parse_case(GetParam());
  TempDir dir;
  for (const auto& [name, bytes] : c.files) dir.write_file(name, bytes);
  const std::vector<std::string> before = dir.entries();

  const ChildResult result = run_child(NOISEFIT_EXE, c.args, c.input, dir.path());

  EXPECT_EQ(result.out, c.expected)
      << first_difference(c.expected, result.out) << "\nwhole output:\n"
      << escaped(result.out);
  EXPECT_EQ(result.exit_status, c.status) << "signal " << result.signal;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.entries(), before) << "the run left a file behind or removed one";
}

// The same session in this process over the platform in memory gives the same
// bytes: what the in-process tests, benchmarks and fuzz targets see is what a
// user sees.
TEST_P(Transcript, MatchesInMemory) {
  const TranscriptCase c = parse_case(GetParam());
  MemoryPlatform platform;
  const SessionResult result = run_case_in_memory(c, platform);

  EXPECT_EQ(result.out, c.expected) << first_difference(c.expected, result.out);
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(platform.files_created(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Transcript, ::testing::ValuesIn(transcript_case_files()),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& param_info) {
                           std::string name = param_info.param.stem().string();
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace nf::testing
