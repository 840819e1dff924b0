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

// The start of a session of the worked example, named name: its measurement
// file meas.dat and the answers before the first request, for a test to
// append requests to.
TranscriptCase worked_example_start(const std::string& name);

// The case files of tests/transcripts, sorted by name.
std::vector<std::filesystem::path> transcript_case_files();

// Every case of tests/transcripts, parsed, in the order of their file names.
std::vector<TranscriptCase> all_transcript_cases();

}  // namespace nf::testing
