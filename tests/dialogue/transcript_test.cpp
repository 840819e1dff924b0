// Whole sessions of the real executable: standard input piped, standard
// output compared byte for byte with the expected transcript, the exit
// status checked, and no file left behind in the working folder.
//
// A case file (tests/transcripts/*.case) holds:
//   args: WORD...            command-line words (optional)
//   status: N                expected exit status
//   file NAME [crlf|lf|raw]  a file of the working folder, up to "end"
//   stdin [lf|crlf|raw]      the bytes piped to standard input, up to "end"
//   expect                   the expected standard output, up to "end"
// In a file or stdin block every line is followed by the block's line end
// (raw: none); the expect block's lines are joined by CR LF. "\xHH" stands
// for a byte and "\\" for a backslash. Lines starting with "#" outside a
// block are remarks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/in_memory_session.h"

namespace nf::testing {
namespace {

struct TranscriptCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  std::string input;
  std::string expected;
  int status = 0;
};

std::string unescape(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += line[i];
    }
  }
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The lines of a block up to its "end" line.
std::vector<std::string> block(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line == "end") return lines;
    lines.push_back(unescape(line));
  }
  throw std::runtime_error("block without end");
}

std::string with_line_ends(const std::vector<std::string>& lines, const std::string& mode) {
  const std::string ending = mode == "raw" ? "" : mode == "crlf" ? "\r\n" : "\n";
  std::string out;
  for (const std::string& line : lines) out += line + ending;
  return out;
}

TranscriptCase parse_case(const std::filesystem::path& path) {
  TranscriptCase c;
  c.name = path.stem().string();
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> head = words(line);
    if (head[0] == "args:") {
      c.args.assign(head.begin() + 1, head.end());
    } else if (head[0] == "status:") {
      c.status = std::stoi(head.at(1));
    } else if (head[0] == "file") {
      const std::string mode = head.size() > 2 ? head[2] : "crlf";
      c.files.emplace_back(unescape(head.at(1)), with_line_ends(block(in), mode));
    } else if (head[0] == "stdin") {
      c.input = with_line_ends(block(in), head.size() > 1 ? head[1] : "lf");
    } else if (head[0] == "expect") {
      const std::vector<std::string> lines = block(in);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) c.expected += "\r\n";
        c.expected += lines[i];
      }
    } else {
      throw std::runtime_error("unknown line in " + path.string() + ": " + line);
    }
  }
  return c;
}

std::vector<std::filesystem::path> case_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(NOISEFIT_SOURCE_DIR) +
                                                               "/tests/transcripts")) {
    if (entry.path().extension() == ".case") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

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
  for (const auto& [name, bytes] : c.files) platform.add_file(name, bytes);
  platform.set_input(c.input);
  std::string tail;
  for (const std::string& word : c.args) tail += " " + word;
  platform.set_command_tail(tail);

  const SessionResult result = run_session(platform);

  EXPECT_EQ(result.out, c.expected) << first_difference(c.expected, result.out);
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(platform.files_created(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Transcript, ::testing::ValuesIn(case_files()),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& param_info) {
                           std::string name = param_info.param.stem().string();
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace nf::testing
