// The transcript cases of tests/transcripts: a session's command line, files,
// standard input, expected standard output and exit status.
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
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nf::testing {

struct TranscriptCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  std::string input;
  std::string expected;
  int status = 0;
};

TranscriptCase parse_case(const std::filesystem::path& path);

}  // namespace nf::testing
