// Fuzz target body: a whole dialogue over a measurement file, standard input
// and command-line words made of arbitrary bytes, with the invariants of the
// output, the exit status and the files checked.
//
// The output is read as a sequence of the pieces the program can write: the
// records of the dialogue's formats (each after its CR LF, fields as the F
// and I editing can fill them), the solver's two messages, the blank-name
// prompt and message, and at most one failure report, after which only the
// two closing line ends follow. The texts below are written down from the
// dialogue's screen, independently of the program's format constants.
#include <cstdio>
#include <string>
#include <vector>

#include "support/fuzz_targets.h"
#include "support/in_memory_session.h"
#include "support/memory_platform.h"

namespace nf::fuzzing {
namespace {

const char* const kFileName = "m.dat";

// Record texts after their carriage-control character. "{w.d}" stands for
// an F field, "{I1}" for the I1 field.
const char* const kRecords[] = {
    " noise parameters from four Nf measurements",
    " accessing file: four meas. Nf data points",
    " enter file name : _",
    "    mag     ang       Nfdb ",
    "   -----  -------     ----",
    "   {5.3}  {7.2}    {5.2}",
    " Nfopt ",
    " solution not available...ix={I1}",
    " f=(-) ",
    " gradient r={9.3}  -  optimum NFopt={6.2}",
    "    G=  {8.3}m   {8.3}a",
    " enter meas. Nfopt(db)=_ ",
    " enter meas. GAopt (Mag,Ang)=_",
    " redefined gradient r={9.3}",
    " enter NFcir >{6.2}(db)=_",
    " gradient r={9.3}  -   NFcir(db)={6.2}",
    " Gcir=  {8.3}m   {8.3}a  radius={8.4}",
    "NFcir requested is less than minimum",
    "enter arbitrary Gamma mag,ang = _",
    " Nf(db)={6.2}",
};
constexpr int kNFcirPrompt = 14;  // index in kRecords
constexpr int kFitFailure = 7;
constexpr int kNegativeStatus = 8;

// The solver's messages on unit 0, written with or without a line advance.
const char* const kSolverMessages[] = {
    "    the size of a row = 0",
    "    a main diag. ele. = 0",
};

// Written straight to standard output by a blank-name connection.
const char* const kBlankNameTexts[] = {
    "UNIT 7? ",
    "File name missing or blank - Please enter name\r\n",
};

const std::string kOpening =
    "\r\n\r\n noise parameters from four Nf measurements\r\n"
    "\r\n\r\n accessing file: four meas. Nf data points\r\n"
    "\r\n enter file name : _";
const std::string kClosing = "\r\n\r\n";
const std::string kReportStart = "\r\n? Error: ";

struct UnitFailure {
  int code;
  int failure_class;
  const char* class_name;
};
// The unit failures a dialogue over the in-memory platform can meet (its
// platform errors are 2, 3, 5 and 6).
const UnitFailure kUnitFailures[] = {
    {1027, 7, "File name"},       {1032, 10, "File not found"}, {1033, 10, "File not found"},
    {1035, 11, "Protected file"}, {1036, 4, "File system"},     {1236, 14, "Data format"},
    {1255, 3, "Operation"},       {1269, 3, "Operation"},       {1281, 17, "List directed"},
    {1282, 17, "List directed"},  {1283, 17, "List directed"},  {1298, 3, "Operation"},
};

struct ArithFailure {
  int code;
  const char* message;
};
const ArithFailure kArithFailures[] = {
    {2100, "REAL divide by zero "},         {2101, "REAL math overflow "},
    {2102, "SIN or COS argument range "},   {2103, "EXP argument range "},
    {2104, "SQRT of negative argument "},   {2105, "LN of non-positive argument "},
    {2131, "ARCTAN argument zero "},        {2133, "negative REAL to REAL power "},
    {2134, "REAL zero to negative power "},
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An F field of width w with d decimals, as F editing fills it: asterisks,
// or blanks, an optional minus, integer digits without a leading zero, the
// point and d digits; no minus before a field of zeros.
bool fixed_field(const std::string& s, std::size_t at, int width, int decimals) {
  if (at + static_cast<std::size_t>(width) > s.size()) return false;
  const std::string f = s.substr(at, static_cast<std::size_t>(width));
  if (f == std::string(static_cast<std::size_t>(width), '*')) return true;
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  bool negative = false;
  if (i < f.size() && f[i] == '-') {
    negative = true;
    ++i;
  }
  const std::size_t first_digit = i;
  while (i < f.size() && is_digit(f[i])) ++i;
  if (i > first_digit && f[first_digit] == '0') return false;
  if (i >= f.size() || f[i] != '.') return false;
  if (f.size() - i - 1 != static_cast<std::size_t>(decimals)) return false;
  bool nonzero = i > first_digit;
  for (std::size_t k = i + 1; k < f.size(); ++k) {
    if (!is_digit(f[k])) return false;
    nonzero = nonzero || f[k] != '0';
  }
  return !negative || nonzero;
}

// The length of template t matched at s[at], or -1.
long match_template(const std::string& s, std::size_t at, const char* t) {
  std::size_t p = at;
  for (const char* c = t; *c != '\0';) {
    if (*c == '{') {
      if (c[1] == 'I') {
        if (p >= s.size() || !(is_digit(s[p]) || s[p] == '*')) return -1;
        p += 1;
        c += 4;
        continue;
      }
      const int width = c[1] - '0';
      const int decimals = c[3] - '0';
      if (!fixed_field(s, p, width, decimals)) return -1;
      p += static_cast<std::size_t>(width);
      c += 5;
      continue;
    }
    if (p >= s.size() || s[p] != *c) return -1;
    ++p;
    ++c;
  }
  return static_cast<long>(p - at);
}

bool starts_with(const std::string& s, std::size_t at, const std::string& prefix) {
  return s.compare(at, prefix.size(), prefix) == 0;
}

bool hex_field(const std::string& s, std::size_t at) {
  if (at + 5 > s.size() || s[at] != ' ') return false;
  for (std::size_t k = at + 1; k < at + 5; ++k) {
    const char c = s[k];
    if (!(is_digit(c) || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// A decimal field of 5: the number right-aligned, blanks on the left.
bool decimal_field(const std::string& s, std::size_t at, int* value) {
  if (at + 5 > s.size()) return false;
  std::size_t k = at;
  while (k < at + 4 && s[k] == ' ') ++k;
  int v = 0;
  for (; k < at + 5; ++k) {
    if (!is_digit(s[k])) return false;
    v = v * 10 + (s[k] - '0');
  }
  *value = v;
  return true;
}

int hex_value(const std::string& s, std::size_t at) {
  int v = 0;
  for (std::size_t k = at + 1; k < at + 5; ++k) {
    v = v * 16 + (is_digit(s[k]) ? s[k] - '0' : s[k] - 'A' + 10);
  }
  return v;
}

struct ParsedReport {
  std::string message;
  int code = 0;
  int status = -1;  // -1: no status printed
};

// The report: "\r\n? Error: " message, "\r\n  Error Code" code [", Status "
// status], "\r\nPC =" ... location line, "\r\n".
std::string parse_report(const std::string& r, ParsedReport& report) {
  const std::string location_head = "\r\nPC =";
  constexpr std::size_t kLocationLength = 6 + 5 + 1 + 5 + 6 + 5 + 6 + 5 + 6 + 5 + 2;
  if (r.size() < kReportStart.size() + kLocationLength) return "the report is cut short";
  const std::size_t loc = r.size() - kLocationLength;
  std::size_t p = loc;
  bool ok =
      starts_with(r, p, location_head) && hex_field(r, p + 6) && starts_with(r, p + 11, ":") &&
      hex_field(r, p + 12) && starts_with(r, p + 17, "; SS =") && hex_field(r, p + 23) &&
      starts_with(r, p + 28, ", FP =") && hex_field(r, p + 34) &&
      starts_with(r, p + 39, ", SP =") && hex_field(r, p + 45) && starts_with(r, p + 50, "\r\n");
  if (!ok) return "the report's location line is malformed";
  const std::string code_head = "\r\n  Error Code";
  const std::size_t line3 = r.rfind(code_head, loc);
  if (line3 == std::string::npos || line3 < kReportStart.size()) {
    return "the report has no code line";
  }
  p = line3 + code_head.size();
  if (!decimal_field(r, p, &report.code)) return "the report's code field is malformed";
  p += 5;
  if (p != loc) {
    if (!(starts_with(r, p, ", Status ") && hex_field(r, p + 9) && p + 14 == loc)) {
      return "the report's status is malformed";
    }
    report.status = hex_value(r, p + 9);
  }
  report.message = r.substr(kReportStart.size(), line3 - kReportStart.size());
  return {};
}

std::string check_report(const ParsedReport& report) {
  if (report.message.size() > 78) return "the report's message is longer than 78 characters";
  if (report.code >= 2000) {
    for (const ArithFailure& a : kArithFailures) {
      if (a.code != report.code) continue;
      if (report.status != -1) return "an arithmetic failure printed a status";
      if (report.message != a.message) return "the message of code " + std::to_string(a.code);
      return {};
    }
    return "the report names the unexpected code " + std::to_string(report.code);
  }
  for (const UnitFailure& u : kUnitFailures) {
    if (u.code != report.code) continue;
    if (report.status != u.failure_class) {
      return "code " + std::to_string(u.code) + " with status " + std::to_string(report.status);
    }
    const std::string head = std::string(u.class_name) + " error in file ";
    if (report.message.compare(0, head.size(), head) != 0) {
      return "the message of code " + std::to_string(u.code) + " is \"" + report.message + "\"";
    }
    return {};
  }
  return "the report names the unexpected code " + std::to_string(report.code);
}

std::vector<std::string> split_parts(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == kPartSeparator && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The command tail of the words (one per line): a blank, then the words
// joined by blanks. An argument cannot hold a NUL byte.
std::string command_tail(const std::vector<std::string>& parts) {
  if (parts.size() < 3) return {};
  std::string tail = " ";
  for (const char c : parts[2]) {
    if (c == '\0') continue;
    tail += c == '\n' ? ' ' : c;
  }
  return tail;
}

}  // namespace

std::string fuzz_dialogue(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = split_parts(data, size);
  const std::string file_bytes = parts[0];
  const std::string input = parts.size() > 1 ? parts[1] : std::string();

  MemoryPlatform platform;
  platform.add_file(kFileName, file_bytes);
  platform.add_directory("d");
  platform.add_file("d/r.dat", file_bytes, true);
  platform.set_input(input);
  platform.set_command_tail(command_tail(parts));
  const testing::SessionResult result = testing::run_session(platform);

  if (platform.files_created() != 0) return "a file was created";
  if (platform.file_contents(kFileName) != file_bytes ||
      platform.file_contents("d/r.dat") != file_bytes) {
    return "the measurement file was changed";
  }
  if (platform.open_handle_count() != 0) return "a file handle is still open at the end";
  for (const Handle h : {2, 3, 4}) {
    if (!platform.output(h).empty()) {
      return "output on handle " + std::to_string(h) + ": " + platform.output(h);
    }
  }
  return check_dialogue_output(result.out, result.exit_status);
}

std::string check_dialogue_output(const std::string& out, int exit_status) {
  if (out.compare(0, kOpening.size(), kOpening) != 0) return "the run does not open the dialogue";
  if (out.size() < kOpening.size() + kClosing.size() ||
      out.compare(out.size() - kClosing.size(), kClosing.size(), kClosing) != 0) {
    return "the output does not end with the two closing line ends";
  }
  const std::string body = out.substr(0, out.size() - kClosing.size());

  // The pieces, from the front.
  std::size_t p = 0;
  int last_record = -1;
  int previous_record = -1;
  bool report_found = false;
  while (p < body.size()) {
    if (starts_with(body, p, kReportStart)) {
      report_found = true;
      break;
    }
    long best = -1;
    int best_record = -1;
    if (starts_with(body, p, "\r\n")) {
      for (int i = 0; i < static_cast<int>(std::size(kRecords)); ++i) {
        const long n = match_template(body, p + 2, kRecords[i]);
        if (n > best) {
          best = n;
          best_record = i;
        }
      }
      if (best < 0) {
        best = 0;  // an empty record
        best_record = -1;
      }
      best += 2;
    }
    for (const char* m : kSolverMessages) {
      for (const std::size_t advance : {std::size_t{0}, std::size_t{2}}) {
        if (advance == 2 && !starts_with(body, p, "\r\n")) continue;
        const long n = match_template(body, p + advance, m);
        if (n >= 0 && n + static_cast<long>(advance) > best) {
          best = n + static_cast<long>(advance);
          best_record = -2;
        }
      }
    }
    for (const char* t : kBlankNameTexts) {
      const long n = match_template(body, p, t);
      if (n > best) {
        best = n;
        best_record = -3;
      }
    }
    if (best <= 0) {
      const std::size_t from = p < 40 ? 0 : p - 40;
      return "unexpected output at byte " + std::to_string(p) + ": ..." +
             body.substr(from, p - from) + "[" + body.substr(p, 60) + "]";
    }
    p += static_cast<std::size_t>(best);
    previous_record = last_record;
    last_record = best_record;
  }

  if (!report_found) {
    const bool fit_failed = last_record == kFitFailure ||
                            (last_record == kNegativeStatus && previous_record == kFitFailure);
    if (!fit_failed) {
      return "a normal end without the fit's failure line";
    }
    if (exit_status != 0) {
      return "a normal end with exit status " + std::to_string(exit_status);
    }
    return {};
  }
  ParsedReport report;
  std::string problem = parse_report(body.substr(p), report);
  if (problem.empty()) problem = check_report(report);
  if (!problem.empty()) return problem + ": " + body.substr(p);
  const bool session_left = report.code == 1298 && last_record == kNFcirPrompt &&
                            report.message == "Operation error in file con";
  const int expected_status = session_left ? 0 : 1;
  if (exit_status != expected_status) {
    return "exit status " + std::to_string(exit_status) + " after the report of code " +
           std::to_string(report.code) + " (expected " + std::to_string(expected_status) + ")";
  }
  return {};
}

}  // namespace nf::fuzzing
