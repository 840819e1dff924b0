/*
 * Reads case files into TranscriptCase values and builds one starting case in code. parse_case
 * goes through a file line by line and chooses by the first word; for a file, stdin or expect line
 * it hands the same stream to block, which consumes everything up to "end", so that the loop
 * resumes after the block. Escapes are decoded line by line before the line ends are added.
 * Malformed input such as an unknown first word or an unclosed block throws.
 */
#include "support/transcript_case.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nf::testing {
namespace {

std::string unescape(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Tested before the \x form, so that \\x41 becomes a backslash followed by x41, while \x41
    // becomes the letter A. A backslash that starts neither form is kept as it is.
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
    // Compared before unescaping, so a block can hold a line reading "end" when it is written
    // \x65nd.
    if (line == "end") return lines;
    lines.push_back(unescape(line));
  }
  throw std::runtime_error("block without end");
}

std::string with_line_ends(const std::vector<std::string>& lines, const std::string& mode) {
  // Any mode other than raw and crlf gives LF. With raw, the lines "ab" and "cd" become "abcd".
  const std::string ending = mode == "raw" ? "" : mode == "crlf" ? "\r\n" : "\n";
  std::string out;
  for (const std::string& line : lines) out += line + ending;
  return out;
}

}  // namespace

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
      // The name is one word of the line, so a space in it has to be written \x20. The default
      // line end is CR LF here but LF for stdin.
      c.files.emplace_back(unescape(head.at(1)), with_line_ends(block(in), mode));
    } else if (head[0] == "stdin") {
      c.input = with_line_ends(block(in), head.size() > 1 ? head[1] : "lf");
    } else if (head[0] == "expect") {
      const std::vector<std::string> lines = block(in);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Nothing follows the last line. Output that ends in a line end needs an empty last line
        // in the block: "a" and "" give "a" CR LF.
        if (i > 0) c.expected += "\r\n";
        c.expected += lines[i];
      }
    } else {
      throw std::runtime_error("unknown line in " + path.string() + ": " + line);
    }
  }
  return c;
}

TranscriptCase worked_example_start(const std::string& name) {
  TranscriptCase c;
  c.name = name;
  c.files = {{"meas.dat",
              "0.000 0.00 2.05\r\n0.300 0.00 1.92\r\n0.300 90.00 1.92\r\n"
              "0.500 180.00 2.93\r\n"}};
  c.input = "meas.dat\n1.74\n0.537 45.0\n";
  return c;
}

std::vector<std::filesystem::path> transcript_case_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(NOISEFIT_SOURCE_DIR) +
                                                               "/tests/transcripts")) {
    if (entry.path().extension() == ".case") out.push_back(entry.path());
  }
  // A directory is listed in no specified order; sorting makes the order of the cases repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<TranscriptCase> all_transcript_cases() {
  std::vector<TranscriptCase> cases;
  for (const auto& path : transcript_case_files()) cases.push_back(parse_case(path));
  return cases;
}

}  // namespace nf::testing
