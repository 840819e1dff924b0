// Hostile input through the real executable: one table of measurement files,
// typed input and command-line words, each with the outcome it must end in
// (the report's message and code line, or the end of input at the NFcir
// prompt) and its exit status. No run may crash, hang, write to standard
// error or leave a file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix_platform.h"
#include "support/child_process.h"

namespace {

using nf::testing::escaped;

// The cases cut this text by byte count: the rows are 17, 17, 18 and 19 bytes long with their line
// ends. substr(17) drops the first row, and substr(0, 51) stops one byte short of the third row's
// line feed. A change to the rows needs new counts there.
const std::string kMeasurements =
    "0.000 0.00 2.05\r\n0.300 0.00 1.92\r\n0.300 90.00 1.92\r\n0.500 180.00 2.93\r\n";
// The answers after the name: the re-measured optimum and one circle; the
// input then ends at the next NFcir prompt.
const std::string kAnswers = "1.74\n0.537 45\n2.00\n";
// The echo of the fourth measurement. Cases that fail on a typed number look for it, to show that
// the whole file was read before the failure.
const std::string kLastRow = "\r\n    .500   180.00     2.93";
// The circle drawn for the 2.00 in kAnswers. Its centre lies at the angle of the optimum typed
// there, 45 degrees, so a change to those answers changes this text too.
const std::string kCircle = "\r\n Gcir=      .433m     45.000a  radius=   .3857";

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Both lines are held without their line ends; expect_report_last adds them and compares byte for
// byte, so even a trailing blank counts.
struct Outcome {
  std::string error_line;  // the report's second line
  std::string code_line;   // its third line
  int exit_status;
};

// The end of console input at the NFcir prompt: how a session is left.
const Outcome kSessionLeft{"? Error: Operation error in file con",
                           "  Error Code 1298, Status  0003", 0};

// Builds the outcome of a run that ends in an error, with exit status 1. The code line is passed
// from the number onwards, because the status part is not in every report: "1236, Status  000E"
// has one, "2100" has none.
Outcome failure(const std::string& message, const std::string& code_line) {
  return Outcome{"? Error: " + message, "  Error Code " + code_line, 1};
}

// One row of the table. The constructor's defaults let a plain row stop after its outcome; a
// directory or FIFO row must also give shows, even if empty, to reach the arguments behind it.
struct Case {
  // The entry made besides a regular file. The test body fixes its name, "dd" for the directory
  // and "fifo" for the FIFO, and the row's typed input has to use the same one.
  enum class Special { none, directory, fifo };
  Case(const char* what_, std::string file_name_, std::string file_bytes_, std::string input_,
       std::vector<std::string> args_, Outcome outcome_, std::string shows_ = "",
       Special special_ = Special::none, std::string fifo_bytes_ = "")
      : what(what_),
        file_name(std::move(file_name_)),
        file_bytes(std::move(file_bytes_)),
        input(std::move(input_)),
        args(std::move(args_)),
        outcome(std::move(outcome_)),
        shows(std::move(shows_)),
        special(special_),
        fifo_bytes(std::move(fifo_bytes_)) {}

  // Also the source of the test's name, through case_name.
  const char* what;
  std::string file_name;  // a regular file made in the folder ("" none)
  std::string file_bytes;
  std::string input;  // standard input
  std::vector<std::string> args;
  Outcome outcome;
  std::string shows;  // further bytes the output must hold ("" none)
  Special special;
  std::string fifo_bytes;  // what the FIFO's writer writes before it closes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be shown as a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

// The lengths on both sides of the limit for a command-line name: 79 characters are taken, 80 make
// the program ask for the name, and 200 lie well past it.
const std::string kName79(79, 'n');
const std::string kName80(80, 'n');
const std::string kName200(200, 'n');

std::vector<Case> hostile_cases() {
  const std::string digits(5000, '7');
  // Texts with NUL bytes are built with an explicit length, since a plain literal would end at the
  // first NUL: the message ending in "m.d\0at" is 24 + 6 = 30 bytes. Rows that survive their odd
  // input mostly look for kCircle, which needs correctly read measurements as well as answers. In
  // the slash row the prompt must still show 1.74, the fitted value; in the comma row for GAopt
  // the optimum is zero and the run ends in the division error.
  std::vector<Case> cases = {
      {"binary garbage as the measurement file",
       "m.dat",
       repeated("\x8f\x01\xfe\x7f\x80garbage\x03\xff\r\n", 4),
       "m.dat\n",
       {},
       failure("Data format error in file m.dat", "1236, Status  000E")},
      {"binary garbage typed for a number",
       "m.dat",
       kMeasurements,
       "m.dat\n\x80\x81\xfe\x02\n",
       {},
       failure("Data format error in file con", "1236, Status  000E"),
       kLastRow},
      {"NUL bytes in a measurement",
       "m.dat",
       std::string("0.1\0\0 30 1.2\r\n", 15),
       "m.dat\n",
       {},
       failure("Data format error in file m.dat", "1236, Status  000E")},
      {"NUL bytes in the typed name",
       "m.dat",
       kMeasurements,
       std::string("m.d\0at\n", 7),
       {},
       failure(std::string("File name error in file m.d\0at", 30), "1027, Status  0007")},
      {"NUL bytes typed for a number",
       "m.dat",
       kMeasurements,
       std::string("m.dat\n\0\0\0\n", 10),
       {},
       failure("Data format error in file con", "1236, Status  000E"),
       kLastRow},
      {"a line of a megabyte of blanks before the first values",
       "m.dat",
       std::string(1 << 20, ' ') + kMeasurements,
       "m.dat\n" + kAnswers,
       {},
       kSessionLeft,
       kCircle},
      {"a line of a megabyte of remark after the first values",
       "m.dat",
       "0.000 0.00 2.05 " + std::string(1 << 20, 'x') + "\r\n" + kMeasurements.substr(17),
       "m.dat\n" + kAnswers,
       {},
       kSessionLeft,
       kCircle},
      {"a typed line of a megabyte",
       "m.dat",
       kMeasurements,
       std::string(1 << 20, 'x') + "\n",
       {},
       failure("File not found error in file xxxxxxxxxxxx", "1032, Status  000A")},
      {"a token of several thousand digits in the file",
       "m.dat",
       digits + " 0 2.05\r\n",
       "m.dat\n",
       {},
       failure("Data format error in file m.dat", "1236, Status  000E")},
      {"a token of several thousand digits typed",
       "m.dat",
       kMeasurements,
       "m.dat\n0." + digits + "\n",
       {},
       failure("Data format error in file con", "1236, Status  000E"),
       kLastRow},
      {"repeat count 0",
       "m.dat",
       "0*1 0 2.05\r\n",
       "m.dat\n",
       {},
       failure("List directed error in file m.dat", "1283, Status  0011")},
      {"repeat count -1",
       "m.dat",
       "-1*1 0 2.05\r\n",
       "m.dat\n",
       {},
       failure("List directed error in file m.dat", "1283, Status  0011")},
      {"repeat count 65536",
       "m.dat",
       "65536*1 0 2.05\r\n",
       "m.dat\n",
       {},
       failure("List directed error in file m.dat", "1283, Status  0011")},
      {"repeat count 10^12",
       "m.dat",
       "1000000000000*1 0 2.05\r\n",
       "m.dat\n",
       {},
       failure("List directed error in file m.dat", "1283, Status  0011")},
      {"deeply repeated slashes and commas after the values",
       "m.dat",
       "0.000 0.00 2.05" + std::string(100000, '/') + "\r\n0.300 0.00 1.92" +
           std::string(100000, ',') + "\r\n0.300 90.00 1.92 " + repeated("/,", 50000) +
           "\r\n0.500 180.00 2.93\r\n",
       "m.dat\n" + kAnswers,
       {},
       kSessionLeft,
       kCircle},
      {"deeply repeated slashes typed for NFopt: the fitted value stays",
       "m.dat",
       kMeasurements,
       "m.dat\n" + std::string(100000, '/') + "\n0.537 45\n2.00\n",
       {},
       kSessionLeft,
       "\r\n enter NFcir >  1.74(db)=_"},
      {"deeply repeated commas typed for GAopt: a zero optimum, the first point's",
       "m.dat",
       kMeasurements,
       "m.dat\n1.74\n" + std::string(100000, ',') + "\n2.00\n",
       {},
       failure("REAL divide by zero ", "2100"),
       "\r\n enter meas. GAopt (Mag,Ang)=_"},
      {"CR-only line ends in the file",
       "m.dat",
       "0.000 0.00 2.05\r0.300 0.00 1.92\r0.300 90.00 1.92\r0.500 180.00 2.93\r",
       "m.dat\n",
       {},
       failure("Data format error in file m.dat", "1236, Status  000E")},
      {"CR-only line ends typed",
       "m.dat",
       kMeasurements,
       "m.dat\r1.74\r",
       {},
       failure("File name error in file m.dat\r1.74\r", "1027, Status  0007")},
      {"a measurement file that is a directory",
       "",
       "",
       "dd\n",
       {},
       failure("Protected file error in file dd", "1035, Status  000B"),
       "",
       Case::Special::directory},
      {"a FIFO with a writer",
       "",
       "",
       "fifo\n" + kAnswers,
       {},
       kSessionLeft,
       kCircle,
       Case::Special::fifo,
       kMeasurements},
      {"a FIFO whose writer stops early",
       "",
       "",
       "fifo\n" + kAnswers,
       {},
       failure("Operation error in file fifo", "1298, Status  0003"),
       "\r\n    .300    90.00     1.92",
       Case::Special::fifo,
       kMeasurements.substr(0, 51)},
      {"/dev/null",
       "",
       "",
       "/dev/null\n",
       {},
       failure("Operation error in file /dev/null", "1298, Status  0003")},
      {"/dev/zero: the token limit ends the read",
       "",
       "",
       "/dev/zero\n",
       {},
       failure("Data format error in file /dev/zero", "1236, Status  000E")},
      {"a name of control characters",
       "m.dat",
       kMeasurements,
       "\x01\x02\x1b[2J\x7f\n",
       {},
       failure("File name error in file \x01\x02\x1b[2J\x7f", "1027, Status  0007")},
      {"the byte 255 typed as the name",
       "m.dat",
       kMeasurements,
       "\xff\n",
       {},
       failure("File name error in file \xff", "1027, Status  0007")},
      {"the byte 255 as the command-line name",
       "m.dat",
       kMeasurements,
       "\n",
       {"\xff"},
       failure("Operation error in file ", "1269, Status  0003")},
      {"a command-line name of 79 characters is taken",
       "m.dat",
       kMeasurements,
       "\n",
       {kName79},
       failure("File not found error in file " + kName79.substr(0, 49), "1032, Status  000A")},
      {"a command-line name of 80 characters: the program asks",
       "m.dat",
       kMeasurements,
       "\nm.dat\n" + kAnswers,
       {kName80},
       kSessionLeft,
       " enter file name : _UNIT 7? "},
      {"a command-line name of 200 characters: the program asks",
       "m.dat",
       kMeasurements,
       "\nm.dat\n" + kAnswers,
       {kName200},
       kSessionLeft,
       " enter file name : _UNIT 7? "},
  };
  return cases;
}

// Writes bytes into the FIFO once the program has opened it for reading,
// then closes it; gives up after the deadline.
void feed_fifo(const std::string& path, const std::string& bytes) {
  // The limit lets the thread finish, and the test join it, even if the program never opens the
  // FIFO.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    // A blocking open would wait for a reader without end. O_CLOEXEC keeps the write end out of a
    // program started meanwhile, where a copy would hold off the reader's end of file.
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Past this point a reader exists, and clearing the flags makes the writes wait when the pipe is
  // full instead of failing with EAGAIN.
  if (fd < 0) return;
  ::fcntl(fd, F_SETFL, 0);
  (void)nf::write_all(fd, bytes.data(), bytes.size());
  ::close(fd);
}

// The report at the end of the output: its second and third lines, then the
// location line, then the two closing line ends and nothing else.
void expect_report_last(const std::string& out, const Outcome& outcome) {
  // The leading line end ties the message to the start of a line. The text stops at "PC =" because
  // an Outcome does not state the location.
  const std::string report = "\r\n" + outcome.error_line + "\r\n" + outcome.code_line + "\r\nPC =";
  const std::size_t at = out.rfind(report);
  // A fatal failure leaves only this helper; the test goes on to its remaining checks. The size
  // test before the subtraction matters: for 500 bytes of output, 500 - 3000 would wrap and substr
  // would throw.
  ASSERT_NE(at, std::string::npos)
      << "no report " << escaped(outcome.error_line) << "\nin\n"
      << escaped(out.substr(out.size() < 3000 ? 0 : out.size() - 3000));
  // at is the last match and this find gives the first error line, so they are equal only if there
  // is one report.
  EXPECT_EQ(out.find("\r\n? Error: "), at) << "more than one report";
  const std::size_t location_end = out.find("\r\n", at + report.size());
  ASSERT_NE(location_end, std::string::npos);
  // Three line ends: one closes the location line, two close the report.
  EXPECT_EQ(out.substr(location_end), "\r\n\r\n\r\n") << "text after the report";
}

class HostileInput : public ::testing::TestWithParam<Case> {};

TEST_P(HostileInput, EndsInItsOutcome) {
  const Case& c = GetParam();
  nf::testing::TempDir dir;
  if (!c.file_name.empty()) dir.write_file(c.file_name, c.file_bytes);
  std::thread writer;
  if (c.special == Case::Special::directory) {
    ASSERT_EQ(::mkdir((dir.path() + "/dd").c_str(), 0755), 0);
  } else if (c.special == Case::Special::fifo) {
    const std::string path = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    // std::thread copies the path and the bytes, so the local path may go out of scope. No fatal
    // assertion may come between here and the join: destroying a joinable thread ends the whole
    // test program.
    writer = std::thread(feed_fifo, path, c.fifo_bytes);
  }
  // Taken after the set-up, so the folder, FIFO or file made above is not counted as left behind
  // by the run.
  const std::vector<std::string> before = dir.entries();

  // The FIFO's writer has its own thread because this call occupies the current one while the
  // program reads.
  const nf::testing::ChildResult result =
      nf::testing::run_child(NOISEFIT_EXE, c.args, c.input, dir.path(), 20.0);
  if (writer.joinable()) writer.join();

  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.exit_status, c.outcome.exit_status);
  EXPECT_EQ(result.err, "");
  expect_report_last(result.out, c.outcome);
  if (!c.shows.empty()) {
    EXPECT_NE(result.out.find(c.shows), std::string::npos)
        << "missing " << escaped(c.shows) << "\nin\n"
        << escaped(result.out.substr(0, 4000));
  }
  EXPECT_EQ(dir.entries(), before) << "the run left a file behind";
  // The list of entries compares names only, so a changed measurement file has to be caught by its
  // bytes.
  if (!c.file_name.empty()) {
    EXPECT_EQ(nf::testing::read_file(dir.path() + "/" + c.file_name), c.file_bytes);
  }
}

// Turns a description into a name GoogleTest accepts: each run of other characters becomes one
// underscore, with none at either end. "repeat count -1" gives repeat_count_1, so a row called
// "repeat count 1" would clash with it, and names must be unique.
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char* p = param.param.what; *p != '\0'; ++p) {
    const char ch = *p;
    // Plain ranges do not depend on the locale and, unlike std::isalnum, are defined for a
    // negative char.
    const bool alnum =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (alnum) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostile_cases()), case_name);

}  // namespace
