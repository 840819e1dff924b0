// Replays the committed fuzz corpus (fuzz/corpus/<target>) through the same
// target bodies the libFuzzer programs run, so every input the fuzzer kept,
// and every input that once found a fault, stays checked by the normal test
// command. Negative controls show that the dialogue's output check rejects
// output the program cannot write, and that the report target's JSON and
// XML checks reject what a strict parser must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fuzz_targets.h"
#include "support/in_memory_session.h"
#include "support/strict_json.h"

namespace {

using Entry = std::string (*)(const std::uint8_t*, std::size_t);

// The name picks the folder under fuzz/corpus and also becomes the suffix of the test's name, so
// it may hold only letters, digits and underscores and must differ from row to row.
struct Target {
  const char* name;
  // Returns an empty string when the input kept the invariants, otherwise a description of what
  // broke.
  Entry entry;
};

const Target kTargets[] = {
    {"free_input", nf::fuzzing::fuzz_free_input},
    {"field_editing", nf::fuzzing::fuzz_field_editing},
    {"dialogue", nf::fuzzing::fuzz_dialogue},
    {"report", nf::fuzzing::fuzz_report},
};

std::vector<std::filesystem::path> corpus_files(const std::string& target) {
  const std::filesystem::path folder =
      std::filesystem::path(NOISEFIT_SOURCE_DIR) / "fuzz" / "corpus" / target;
  std::vector<std::filesystem::path> files;
  // directory_iterator throws on a missing folder; with this check the list stays empty and the
  // test reports a missing corpus.
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  // The iteration order of a directory is unspecified. Sorting fixes the replay order, and so
  // which five failures are printed.
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryCorpusInputKeepsItsInvariants) {
  const Target target = GetParam();
  const std::vector<std::filesystem::path> files = corpus_files(target.name);
  // Without this an empty folder would pass, since the loop would have nothing to fail on. A new
  // row in kTargets therefore needs at least one corpus file.
  ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
  int broken = 0;
  for (const auto& file : files) {
    const std::string bytes = nf::testing::read_file(file.string());
    const std::string problem =
        target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // ++broken runs for each problem, but only the first five are printed: with 8 broken inputs
    // there are five messages and the final check reports 8.
    if (!problem.empty() && ++broken <= 5) {
      ADD_FAILURE() << file.filename().string() << ": " << problem << "\ninput:\n"
                    << nf::testing::escaped(bytes);
    }
  }
  EXPECT_EQ(broken, 0) << "of " << files.size() << " inputs";
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& param) {
                           return std::string(param.param.name);
                         });

const std::string kMeasurements =
    "0.000 0.00 2.05\r\n0.300 0.00 1.92\r\n0.300 90.00 1.92\r\n0.500 180.00 2.93\r\n";

// A whole session: circle, below-minimum Gamma, end of input at the prompt.
nf::testing::SessionResult typical_session() {
  // The answers in order: the file name, the optimum 1.74 dB and its Gamma 0.537 at 45 degrees,
  // then 2.00, which lies above 1.74 and gives a circle, then 1.50, which lies below it and is
  // followed by a Gamma of 0.3 at -60 degrees.
  return nf::testing::run_session("meas.dat\n1.74\n0.537 45.0\n2.00\n1.50\n0.3 -60\n", "meas.dat",
                                  kMeasurements);
}

// The positive control for the tampering test below, which a checker that refused everything would
// pass. It covers both exit statuses: 0 for input that ends at the prompt, 1 for a file that does
// not exist.
TEST(DialogueOutputCheck, AcceptsWholeSessions) {
  const nf::testing::SessionResult session = typical_session();
  EXPECT_EQ(session.exit_status, 0);
  EXPECT_EQ(nf::fuzzing::check_dialogue_output(session.out, session.exit_status), "");
  const nf::testing::SessionResult missing = nf::testing::run_session("nofile\n", "", "");
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(nf::fuzzing::check_dialogue_output(missing.out, missing.exit_status), "");
}

// Changes the first occurrence only. EXPECT is used because a fatal ASSERT needs a function
// returning void; when from is absent the text comes back unchanged and the failure names it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(DialogueOutputCheck, RejectsWhatTheProgramCannotWrite) {
  const nf::testing::SessionResult session = typical_session();
  const std::string& out = session.out;
  // The rows start from the output accepted above, so a refusal comes from the tampering. The
  // first leaves the text alone and only claims status 1. In the zero row the digit replaces a
  // blank, so the radius field keeps its 8 characters and width alone cannot give it away; the
  // wider row has 9.
  const struct {
    const char* what;
    std::string out;
    int status;
  } kTampered[] = {
      {"the status of a session left at the prompt", out, 1},
      {"a field one character wider", replaced(out, "radius=   .3857", "radius=    .3857"), 0},
      {"a zero before the point", replaced(out, "radius=   .3857", "radius=  0.3857"), 0},
      {"a minus before zeros", replaced(out, " Nf(db)=  2.27", " Nf(db)=  -.00"), 0},
      {"text the formats cannot write", replaced(out, " Nf(db)=", " NF(db)="), 0},
      {"a record after the report", replaced(out, "\r\n\r\n\r\n", "\r\n\r\n Nfopt \r\n\r\n"), 0},
      {"a third closing line end", out + "\r\n", 0},
      {"a status with an arithmetic code",
       replaced(out, "Error Code 1298, Status  0003", "Error Code 2100, Status  0003"), 0},
      {"a class that does not match the code", replaced(out, "Status  0003", "Status  000E"), 0},
      {"a lower-case location digit", replaced(out, "PC = 0105", "PC = 010a"), 0},
      {"the report cut short", out.substr(0, out.size() - 20) + "\r\n\r\n", 0},
  };
  for (const auto& t : kTampered) {
    EXPECT_NE(nf::fuzzing::check_dialogue_output(t.out, t.status), "") << t.what;
  }
}

TEST(ReportOutputCheck, StrictJsonAcceptsExactlyRfc8259) {
  // The escaped surrogates in the long object are valid only as a pair. The last row holds raw
  // UTF-8 sequences of two, three and four bytes.
  const char* const kAccepted[] = {
      "{}",
      " [ ] ",
      "0",
      "-0.5e+10",
      "1E-2",
      "\"\"",
      "true",
      "null",
      "{\"a\":[1,2,{\"b\":false}],\"c\":\"\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"}",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
  };
  for (const char* text : kAccepted) {
    EXPECT_EQ(nf::testing::strict_json_error(text), "") << text;
  }
  // The text is a std::string so that the NUL row can give its length, 5; cut at the NUL it would
  // be refused as unterminated instead. The row above U+10FFFF is the nearest one outside: its
  // four bytes would decode to 0x110000.
  const struct {
    const char* what;
    std::string text;
  } kRefused[] = {
      {"empty text", ""},
      {"two values", "1 2"},
      {"a trailing comma", "[1,]"},
      {"a trailing comma in an object", "{\"a\":1,}"},
      {"a leading zero", "01"},
      {"a bare point", "1."},
      {"a leading plus", "+1"},
      {"NaN", "NaN"},
      {"Infinity", "-Infinity"},
      {"a single-quoted string", "'a'"},
      {"a comment", "[1/*x*/]"},
      {"a raw line feed in a string", "\"a\nb\""},
      {"a raw NUL in a string", std::string("\"a\0b\"", 5)},
      {"an unknown escape", "\"\\x41\""},
      {"a lone high surrogate", "\"\\ud800\""},
      {"a lone low surrogate", "\"\\udc00x\""},
      {"a byte 0xFF", "\"\xff\""},
      {"a Latin-1 byte", "\"caf\xe9\""},
      {"an overlong slash", "\"\xc0\xaf\""},
      {"an overlong three-byte form", "\"\xe0\x80\xaf\""},
      {"a surrogate in UTF-8", "\"\xed\xa0\x80\""},
      {"above U+10FFFF", "\"\xf4\x90\x80\x80\""},
      {"a cut sequence", "\"\xe2\x82\""},
      {"a name twice", "{\"a\":1,\"a\":2}"},
      {"a name that is not a string", "{a:1}"},
      {"an unterminated object", "{\"a\":1"},
      {"white space the grammar lacks", "\f[]"},
  };
  for (const auto& r : kRefused) {
    EXPECT_NE(nf::testing::strict_json_error(r.text), "") << r.what;
  }
}

TEST(ReportOutputCheck, XmlCheckRefusesWhatExpatRefuses) {
  EXPECT_EQ(nf::fuzzing::xml_error("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>a &amp; "
                                   "\xc3\xa9</text></svg>\n"),
            "");
  // One fault to a row: a bare ampersand, a byte that is not UTF-8, a control character, a <
  // inside an attribute value, an unclosed element and a second root.
  const char* const kRefused[] = {
      "<svg><text>a & b</text></svg>",
      "<svg><text>\xe9</text></svg>",
      "<svg><text>\x01</text></svg>",
      "<svg><text a=\"<\"/></svg>",
      "<svg><text></svg>",
      "<svg/><svg/>",
  };
  for (const char* text : kRefused) {
    EXPECT_NE(nf::fuzzing::xml_error(text), "") << text;
  }
}

}  // namespace
