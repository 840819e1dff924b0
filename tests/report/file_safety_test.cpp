// noisefit-report never loses or damages a file: its outputs are written all
// or nothing through temporaries, its inputs are read only when they are
// regular files, in bounded memory, and every name from outside is shown
// safely. Each case through the real executable.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "measurement_text.h"
#include "report/render.h"
#include "report/report.h"
#include "support/child_process.h"
#include "support/sanitizer.h"
#include "synthetic.h"

namespace nf::report {
namespace {

using nf::testing::ChildResult;
using nf::testing::read_file;
using nf::testing::run_child;
using nf::testing::TempDir;

// NOISEFIT_REPORT_UNDER_TEST names another executable to run these cases on
// (to see them fail on a program without the mending).
std::string exe() {
  const char* other = std::getenv("NOISEFIT_REPORT_UNDER_TEST");
  return other != nullptr ? other : NOISEFIT_REPORT_EXE;
}

constexpr char kTwoPort[] =
    "! a test amplifier\n"
    "# GHz S MA R 50\n"
    "1.0 0.60 -40 4.5 150 0.05 60 0.50 -30\n"
    "2.0 0.55 -70 4.0 120 0.06 50 0.45 -50\n"
    "3.0 0.50 -100 3.5 95 0.07 40 0.40 -70\n";

std::string measurements() {
  nf::testing::Noise noise(3);
  return nf::testing::measurement_file({0.8, 0.12, 0.45, 60.0}, 7, &noise, 0.02);
}

ChildResult report(const TempDir& dir, const std::vector<std::string>& args,
                   const std::string& input = "", double timeout = 10.0) {
  return run_child(exe(), args, input, dir.path(), timeout);
}

// The executable run by the shell, for redirections and limits: script is
// run with "$0" the executable.
ChildResult shell(const TempDir& dir, const std::string& script, double timeout = 20.0) {
  return run_child("/bin/sh", {"-c", script, exe()}, "", dir.path(), timeout);
}

int lines_of(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

void expect_one_line(const ChildResult& r, const std::string& what) {
  EXPECT_EQ(lines_of(r.err), 1) << what << ": " << nf::testing::escaped(r.err);
  EXPECT_EQ(r.err.back(), '\n') << what;
}

TEST(ReportFiles, HelpAndVersionThatCannotBeWrittenFail) {
  TempDir dir;
  for (const char* option : {"--help", "--version"}) {
    const ChildResult full = shell(dir, std::string("\"$0\" ") + option + " > /dev/full");
    EXPECT_EQ(full.exit_status, 2) << option;
    EXPECT_EQ(full.err,
              "noisefit-report: standard output: write failed (No space left on device)\n")
        << option;
    const ChildResult closed = shell(dir, std::string("\"$0\" ") + option + " >&-");
    EXPECT_EQ(closed.exit_status, 2) << option;
    EXPECT_EQ(closed.err, "noisefit-report: standard output: write failed (Bad file descriptor)\n")
        << option;
  }
}

// The outputs of a run that fails while writing: the targets as they were,
// no temporary left behind.
TEST(ReportFiles, AFailedWriteLeavesTheTargetAsItWas) {
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  dir.write_file("in.s2p", kTwoPort);
  dir.write_file("chart.svg", "keep me\n");
  // The file-size limit (1 block of 512 bytes) is EFBIG for the chart.
  const ChildResult limited =
      shell(dir, "ulimit -f 1; exec \"$0\" meas.txt --svg chart.svg --force");
  EXPECT_EQ(limited.exit_status, 2) << limited.err;
  EXPECT_EQ(limited.err,
            "noisefit-report: chart.svg: write failed (File too large); no output file was "
            "changed\n");
  EXPECT_EQ(read_file(dir.path() + "/chart.svg"), "keep me\n");
  const std::vector<std::string> entries = {"chart.svg", "in.s2p", "meas.txt"};
  EXPECT_EQ(dir.entries(), entries);
  // Two outputs, the second too large: the first is not written either.
  const ChildResult both = shell(dir,
                                 "ulimit -f 1; exec \"$0\" meas.txt --merge-s2p in.s2p --freq 2 "
                                 "--output out.s2p --svg chart.svg --force");
  EXPECT_EQ(both.exit_status, 2) << both.err;
  EXPECT_EQ(dir.entries(), entries);
  EXPECT_EQ(read_file(dir.path() + "/chart.svg"), "keep me\n");
}

TEST(ReportFiles, AFullDiskLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string disk = dir.path() + "/disk";
  std::filesystem::create_directory(disk);
  if (geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "no small tmpfs can be mounted here";
  }
  dir.write_file("meas.txt", measurements());
  dir.write_file("disk/chart.svg", "keep me\n");
  dir.write_file("disk/filler", std::string(8192, 'x'));
  const ChildResult full = report(dir, {"meas.txt", "--svg", "disk/chart.svg", "--force"});
  const std::string kept = read_file(disk + "/chart.svg");
  const std::vector<std::string> entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }();
  ::umount(disk.c_str());
  EXPECT_EQ(full.exit_status, 2) << full.err;
  EXPECT_EQ(full.err,
            "noisefit-report: disk/chart.svg: write failed (No space left on device); no output "
            "file was changed\n");
  EXPECT_EQ(kept, "keep me\n");
  const std::vector<std::string> expected = {"chart.svg", "filler"};
  EXPECT_EQ(entries, expected);
}

struct RefusedOutputs {
  const char* name;
  std::vector<std::string> args;
  bool measurements_on_standard_input;  // < meas.txt
  std::string message;
};

// Every output is checked before any is written; refused, nothing changes.
TEST(ReportFiles, EveryOutputIsCheckedBeforeAnyIsWritten) {
  const std::string m = measurements();
  const RefusedOutputs cases[] = {
      {"the same new file by two spellings",
       {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "same.s2p", "--svg",
        "./same.s2p", "--force"},
       false,
       "noisefit-report: ./same.s2p: --svg names the same file as --output (same.s2p)"},
      {"the measurements behind standard input",
       {"-", "--svg", "meas.txt", "--force"},
       true,
       "noisefit-report: meas.txt: --svg names the input file standard input, which is never "
       "changed"},
      {"IN by another spelling",
       {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "./in.s2p", "--force"},
       false,
       "noisefit-report: ./in.s2p: --output names the input file in.s2p, which is never changed"},
      {"a hard link of FILE",
       {"meas.txt", "--svg", "hard.txt", "--force"},
       false,
       "noisefit-report: hard.txt: --svg names the input file meas.txt, which is never changed"},
      {"a symbolic link to FILE",
       {"meas.txt", "--svg", "link-to-meas", "--force"},
       false,
       "noisefit-report: link-to-meas: --svg names the input file meas.txt, which is never "
       "changed"},
      {"a directory",
       {"meas.txt", "--svg", "sub", "--force"},
       false,
       "noisefit-report: sub: is a directory, not a regular file; --svg writes a regular file"},
      {"a FIFO",
       {"meas.txt", "--svg", "fifo", "--force"},
       false,
       "noisefit-report: fifo: is a FIFO (named pipe), not a regular file; --svg writes a regular "
       "file"},
      {"a device",
       {"meas.txt", "--svg", "/dev/null", "--force"},
       false,
       "noisefit-report: /dev/null: is a character device, not a regular file; --svg writes a "
       "regular file"},
      {"a socket",
       {"meas.txt", "--svg", "sock", "--force"},
       false,
       "noisefit-report: sock: is a socket, not a regular file; --svg writes a regular file"},
      {"the second output in a missing folder",
       {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "new.s2p", "--svg",
        "nowhere/chart.svg"},
       false,
       "noisefit-report: nowhere/chart.svg: cannot be written (No such file or directory)"},
      {"the second output a directory",
       {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "new.s2p", "--svg", "sub"},
       false,
       "noisefit-report: sub: is a directory, not a regular file; --svg writes a regular file"},
      {"a dangling link without --force",
       {"meas.txt", "--svg", "dangling"},
       false,
       "noisefit-report: dangling: the file exists; give --force to replace it (--svg)"},
  };
  for (const RefusedOutputs& c : cases) {
    TempDir dir;
    dir.write_file("meas.txt", m);
    dir.write_file("in.s2p", kTwoPort);
    std::filesystem::create_directory(dir.path() + "/sub");
    ASSERT_EQ(::link((dir.path() + "/meas.txt").c_str(), (dir.path() + "/hard.txt").c_str()), 0);
    std::filesystem::create_symlink("meas.txt", dir.path() + "/link-to-meas");
    std::filesystem::create_symlink("absent", dir.path() + "/dangling");
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0644), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir.path() + "/sock";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::vector<std::string> before = dir.entries();

    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" < meas.txt", exe()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = c.measurements_on_standard_input
                              ? run_child("/bin/sh", args, "", dir.path(), 5.0)
                              : report(dir, c.args, "", 5.0);
    ::close(s);
    EXPECT_EQ(r.exit_status, 2) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.message + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(dir.entries(), before) << c.name;
    EXPECT_EQ(read_file(dir.path() + "/meas.txt"), m) << c.name;
    EXPECT_EQ(read_file(dir.path() + "/in.s2p"), kTwoPort) << c.name;
  }
}

TEST(ReportFiles, ForceReplacesASymbolicLinkItselfNeverItsTarget) {
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  dir.write_file("elsewhere.txt", "not mine\n");
  std::filesystem::create_symlink("elsewhere.txt", dir.path() + "/chart.svg");
  const ChildResult r = report(dir, {"meas.txt", "--svg", "chart.svg", "--force"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path() + "/elsewhere.txt"), "not mine\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() + "/chart.svg"));
  EXPECT_EQ(read_file(dir.path() + "/chart.svg").rfind("<?xml", 0), 0u);
  const std::vector<std::string> entries = {"chart.svg", "elsewhere.txt", "meas.txt"};
  EXPECT_EQ(dir.entries(), entries);
  // A replaced regular file keeps its permissions.
  dir.write_file("kept.svg", "old\n");
  ASSERT_EQ(::chmod((dir.path() + "/kept.svg").c_str(), 0600), 0);
  ASSERT_EQ(report(dir, {"meas.txt", "--svg", "kept.svg", "--force"}).exit_status, 0);
  struct stat info;
  ASSERT_EQ(::stat((dir.path() + "/kept.svg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

struct RefusedInput {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

// FILE and IN are read only when they are regular files, without blocking.
TEST(ReportFiles, InputsAreReadOnlyWhenRegularFiles) {
  const RefusedInput cases[] = {
      {"FILE a FIFO",
       {"fifo"},
       "noisefit-report: fifo: is a FIFO (named pipe), not a regular file"},
      {"FILE a device",
       {"/dev/null"},
       "noisefit-report: /dev/null: is a character device, not a regular file"},
      {"IN a FIFO",
       {"meas.txt", "--merge-s2p", "fifo", "--freq", "2", "--output", "o.s2p"},
       "noisefit-report: fifo: is a FIFO (named pipe), not a regular file"},
      {"IN a device",
       {"meas.txt", "--merge-s2p", "/dev/null", "--freq", "2", "--output", "o.s2p"},
       "noisefit-report: /dev/null: is a character device, not a regular file"},
      {"IN a directory",
       {"meas.txt", "--merge-s2p", "sub", "--freq", "2", "--output", "o.s2p"},
       "noisefit-report: sub: is a directory, not a regular file"},
  };
  for (const RefusedInput& c : cases) {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    std::filesystem::create_directory(dir.path() + "/sub");
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0644), 0);
    const ChildResult r = report(dir, c.args, "", 5.0);
    EXPECT_EQ(r.exit_status, 2) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.message + "\n") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/o.s2p")) << c.name;
  }
}

struct RefusedTwoPort {
  const char* name;
  std::string in;
  std::string message;
};

TEST(ReportFiles, TheNetworkDataIsReadLineByLineAndItsNumbersChecked) {
  const std::string option = "# GHz S MA R 50\n";
  const std::string row = " 0.60 -40 4.5 150 0.05 60 0.50 -30\n";
  const RefusedTwoPort cases[] = {
      {"a line longer than 64 KiB", option + "! " + std::string(70000, 'x') + "\n",
       "in.s2p: line 2: longer than 65536 bytes"},
      {"nan", option + "1.0 nan -40 4.5 150 0.05 60 0.50 -30\n",
       "in.s2p, line 2: \"nan\" is not a finite decimal number"},
      {"inf", option + "1.0 0.6 inf 4.5 150 0.05 60 0.50 -30\n",
       "in.s2p, line 2: \"inf\" is not a finite decimal number"},
      {"beyond the doubles", option + "1.0 0.6 1e999 4.5 150 0.05 60 0.50 -30\n",
       "in.s2p, line 2: \"1e999\" is beyond the range of a double"},
      {"hexadecimal", option + "1.0 0.6 0x10 4.5 150 0.05 60 0.50 -30\n",
       "in.s2p, line 2: \"0x10\" is not a finite decimal number"},
      {"a nan frequency", option + "nan" + row,
       "in.s2p, line 2: \"nan\" is not a finite decimal number"},
      {"a NUL in a number line", option + "1.0" + std::string(1, '\0') + "7" + row,
       "in.s2p, line 2: a control character outside a comment"},
      {"an escape in a number line", option + "1.0\x1b" + row,
       "in.s2p, line 2: a control character outside a comment"},
      {"two units", "# GHz MHz S MA R 50\n1.0" + row,
       "in.s2p, line 1: the option line gives more than one frequency unit (MHz)"},
      {"two formats", "# GHz S MA DB R 50\n1.0" + row,
       "in.s2p, line 1: the option line gives more than one format (DB)"},
  };
  for (const RefusedTwoPort& c : cases) {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("in.s2p", c.in);
    const ChildResult r =
        report(dir, {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "0.5", "--output", "o.s2p"});
    EXPECT_EQ(r.exit_status, 2) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "noisefit-report: " + c.message + "\n") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/o.s2p")) << c.name;
  }
}

// 20 MB of "1 " on one line took 23 times its size before; now it is refused
// after the first 64 KiB, within a 256 MiB address space.
TEST(ReportFiles, AHugeLineInTheNetworkDataTakesLittleMemory) {
  if (NF_UNDER_SANITIZER) GTEST_SKIP() << "the sanitizers need more address space";
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  std::string in = "# GHz S MA R 50\n";
  for (int i = 0; i < 10000000; ++i) in += "1 ";
  dir.write_file("in.s2p", in + "\n");
  const ChildResult r = shell(dir,
                              "ulimit -v 262144; exec \"$0\" meas.txt --merge-s2p in.s2p --freq 2 "
                              "--output o.s2p");
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_EQ(r.err, "noisefit-report: in.s2p: line 2: longer than 65536 bytes\n");
}

// A bench file is parsed line by line: what it costs is the records kept,
// never its size. 40 MB of comments around two records took twice their size
// and more (the whole text, then the parse); a 20 MB file of 200,000 records
// 2.7 times its size. Both now run within a 48 MiB address space.
TEST(ReportFiles, ABenchFileTakesTheMemoryOfItsRecordsOnly) {
  if (NF_UNDER_SANITIZER) GTEST_SKIP() << "the sanitizers need more address space";
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  std::string comments = "# GHz S RI R 50\n1 0 0 0.5 0 0.5 0 0 0\n";
  const std::string comment = "!" + std::string(99, 'x') + "\n";
  for (int i = 0; i < 400000; ++i) comments += comment;
  comments += "3 0 0 0.5 0 0.5 0 0 0\n";
  dir.write_file("comments.s2p", comments);
  comments.clear();
  comments.shrink_to_fit();
  std::string records = "# Hz S RI R 50\n";
  char line[160];
  for (long long i = 0; i < 200000; ++i) {
    std::snprintf(line, sizeof line,
                  "%lld 0.0000000000 0.0000000000 0.5000000000 0.0000000000 0.5000000000 "
                  "0.0000000000 0.0000000000 0.0000000000\n",
                  1000000000 + 10000 * i);
    records += line;
  }
  dir.write_file("records.s2p", records);
  for (const char* file : {"comments.s2p", "records.s2p"}) {
    const ChildResult r = shell(dir, std::string("ulimit -v 49152; exec \"$0\" meas.txt --freq 2 "
                                                 "--input-network ") +
                                         file);
    EXPECT_EQ(r.exit_status, 0) << file << ": " << r.err;
    EXPECT_EQ(r.signal, 0) << file;
    EXPECT_NE(r.out.find("input network"), std::string::npos) << file << ": " << r.out;
  }
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

TEST(ReportFiles, OptionsAreJudgedAsTheProgramSeesThem) {
  const UsageCase cases[] = {
      {"a magnitude that is 1 in single precision",
       {"meas.txt", "--nf", "0.9999999999@0"},
       "--nf 0.9999999999@0: the magnitude must be at least 0 and below 1 (a passive source) (see "
       "--help)"},
      {"--svg twice",
       {"meas.txt", "--svg", "a.svg", "--svg", "b.svg"},
       "--svg is given more than once (see --help)"},
      {"--output twice",
       {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "a", "--output=b"},
       "--output is given more than once (see --help)"},
      {"--freq twice",
       {"meas.txt", "--touchstone", "--freq", "2", "--freq", "3"},
       "--freq is given more than once (see --help)"},
      {"--merge-s2p twice",
       {"meas.txt", "--merge-s2p", "in.s2p", "--merge-s2p", "in.s2p", "--freq", "2", "--output",
        "a"},
       "--merge-s2p is given more than once (see --help)"},
  };
  for (const UsageCase& c : cases) {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("in.s2p", kTwoPort);
    const std::vector<std::string> before = dir.entries();
    const ChildResult r = report(dir, c.args);
    EXPECT_EQ(r.exit_status, 2) << c.name << ": " << r.out;
    EXPECT_EQ(r.err, "noisefit-report: " + c.message + "\n") << c.name;
    EXPECT_EQ(dir.entries(), before) << c.name;
  }
  // Repeatable options stay repeatable.
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  EXPECT_EQ(
      report(dir, {"meas.txt", "--circle", "1", "--circle", "2", "--nf", "0@0", "--nf", "0.5@90"})
          .exit_status,
      0);
}

TEST(ReportFiles, ControlCharactersOfNamesAreEscapedInMessages) {
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  const ChildResult file = report(dir, {"bad\nname\x1b[31m"});
  EXPECT_EQ(file.exit_status, 2);
  expect_one_line(file, "FILE");
  EXPECT_EQ(file.err.rfind("noisefit-report: bad\\nname\\x1b[31m: ", 0), 0u)
      << nf::testing::escaped(file.err);
  const ChildResult in = report(
      dir, {"meas.txt", "--merge-s2p", "in\x1b\r\t\x7f.s2p", "--freq", "2", "--output", "o"});
  EXPECT_EQ(in.exit_status, 2);
  expect_one_line(in, "IN");
  EXPECT_EQ(in.err,
            "noisefit-report: in\\x1b\\r\\t\\x7f.s2p: cannot be read (No such file or "
            "directory)\n");
  const ChildResult value = report(dir, {"meas.txt", "--circle", "1\n2"});
  expect_one_line(value, "--circle");
  EXPECT_EQ(value.err,
            "noisefit-report: --circle 1\\n2: the noise figure is not a number (see "
            "--help)\n");
}

// More than 65535 lines: the line numbers go on counting, and the limit of
// measurements is far above the 100 of before.
TEST(ReportFiles, LineNumbersCountBeyond65535) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "0.1 30 1.2\n";
  dir.write_file("meas.txt", text + "0.2 x 1.3\n");
  const ChildResult r = report(dir, {"meas.txt"}, "", 60.0);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "noisefit-report: meas.txt: line 70001: the angle of measurement 70001 is not a "
            "number\n");
}

// Names with bytes 0x80-0xFC (as file names may hold them), quotes, < and &:
// every JSON output is valid UTF-8 that Python's json reads strictly, every
// SVG is read by expat.
TEST(ReportFiles, JsonAndSvgParseStrictlyWhateverTheNames) {
  const std::vector<std::string> names = {
      "caf\xe9.txt",                   // Latin-1: not UTF-8
      "\xc3\xa9t\xc3\xa9'<&>.txt",     // UTF-8, kept as it is
      "\x80\xbf\xfc\xc0\xaf.txt",      // stray continuation bytes, overlong form
      "\xed\xa0\x80\xef\xbf\xbe.txt",  // a surrogate, U+FFFE
      "a&b<c>'d'[x].txt",
  };
  TempDir dir;
  dir.write_file("in.s2p", kTwoPort);
  for (std::size_t i = 0; i < names.size(); ++i) {
    dir.write_file(names[i], measurements());
    const std::string n = std::to_string(i);
    const ChildResult again =
        report(dir, {"--json", names[i], "--svg", "chart" + n + ".svg", "--merge-s2p", "in.s2p",
                     "--freq", "2", "--output", "o" + n + ".s2p"});
    ASSERT_EQ(again.exit_status, 0)
        << nf::testing::escaped(names[i]) << ": " << nf::testing::escaped(again.err);
    dir.write_file("out" + n + ".json", again.out);
  }
  dir.write_file("check.py",
                 "import json, sys, xml.parsers.expat\n"
                 "for i in range(int(sys.argv[1])):\n"
                 "    raw = open('out%d.json' % i, 'rb').read()\n"
                 "    d = json.loads(raw.decode('utf-8', errors='strict'))\n"
                 "    assert d['input']['file'].endswith('.txt'), d['input']['file']\n"
                 "    p = xml.parsers.expat.ParserCreate()\n"
                 "    p.Parse(open('chart%d.svg' % i, 'rb').read(), True)\n"
                 "    print(ascii(d['input']['file']))\n");
  const ChildResult check = run_child(
      "/usr/bin/env", {"python3", "check.py", std::to_string(names.size())}, "", dir.path(), 60.0);
  ASSERT_EQ(check.exit_status, 0) << check.err;
  // Valid UTF-8 stays, each ill-formed byte is U+FFFD.
  EXPECT_EQ(check.out,
            "'caf\\ufffd.txt'\n"
            "\"\\xe9t\\xe9'<&>.txt\"\n"
            "'\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd.txt'\n"
            "'\\ufffd\\ufffd\\ufffd\\ufffe.txt'\n"
            "\"a&b<c>'d'[x].txt\"\n");
}

// In process, a name no file name could hold: every byte from 1 to 255,
// quotes and backslashes. The renderers' JSON and SVG still parse strictly.
TEST(ReportFiles, RenderersEscapeEveryByteOfAName) {
  std::string name = "\"quoted\" \\back\\ ";
  for (int c = 1; c < 256; ++c) name += static_cast<char>(c);
  MeasurementSet set = nf::testing::set_from_text(measurements());
  Report report;
  ASSERT_EQ(compute_report(set, Requests{}, report).status, 0);
  const ReportInput input{name.c_str(), &set, &report};
  TempDir dir;
  dir.write_file("out.json", render_json(input));
  dir.write_file("chart.svg", render_svg(input));
  dir.write_file("check.py",
                 "import json, xml.parsers.expat\n"
                 "d = json.loads(open('out.json', 'rb').read().decode('utf-8', errors='strict'))\n"
                 "f = d['input']['file']\n"
                 "assert f.startswith('\"quoted\" \\\\back\\\\ '), ascii(f)\n"
                 "assert ''.join(chr(c) for c in range(1, 128)) in f, ascii(f)\n"
                 "assert f.endswith('\\ufffd' * 128), ascii(f)\n"
                 "p = xml.parsers.expat.ParserCreate()\n"
                 "titles = []\n"
                 "p.CharacterDataHandler = titles.append\n"
                 "p.Parse(open('chart.svg', 'rb').read(), True)\n"
                 "print('ok')\n");
  const ChildResult check =
      run_child("/usr/bin/env", {"python3", "check.py"}, "", dir.path(), 60.0);
  EXPECT_EQ(check.exit_status, 0) << check.err;
  EXPECT_EQ(check.out, "ok\n");
}

}  // namespace
}  // namespace nf::report
