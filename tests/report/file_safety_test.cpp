// noisefit-report never loses or damages a file: its outputs are written all
// or nothing through temporaries, its inputs are read only when they are
// regular files, in bounded memory, and every name from outside is shown
// safely. Each case through the real executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "measurement_text.h"
#include "report/computing/compute_report.h"
#include "report/computing/report.h"
#include "report/output/render.h"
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
  // The variable is read at each call, and an empty value is still used because only an unset one
  // falls back to the built program. An override should be an absolute path, since
  // hangup_while_writing changes to the test's directory before execv and a relative path would be
  // looked up there.
  const char* other = std::getenv("NOISEFIT_REPORT_UNDER_TEST");
  return other != nullptr ? other : NOISEFIT_REPORT_EXE;
}

// Each row is a frequency in GHz followed by S11, S21, S12 and S22 as magnitude and angle in
// degrees. The cases merge at --freq 2, which is one of the three rows, and
// ADashAsAnOutputIsStandardOutput expects the first two lines to come back unchanged at the head
// of the merged file.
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

// The arguments go to the program with no shell between, so names with line ends, quotes or escape
// bytes need no quoting. Relative names are resolved in dir, and timeout is in seconds.
ChildResult report(const TempDir& dir, const std::vector<std::string>& args,
                   const std::string& input = "", double timeout = 10.0) {
  return run_child(exe(), args, input, dir.path(), timeout);
}

// The executable run by the shell, for redirections and limits: script is
// run with "$0" the executable.
ChildResult shell(const TempDir& dir, const std::string& script, double timeout = 20.0) {
  return run_child("/bin/sh", {"-c", script, exe()}, "", dir.path(), timeout);
}

// Only line ends are counted, so text after the last '\n' adds nothing. expect_one_line therefore
// also checks the last byte.
int lines_of(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

// One line end in all, and that one as the last byte, together mean exactly one complete line:
// "a\nb" passes the count but fails the second check. This catches a name whose own line end
// reached the message unescaped.
void expect_one_line(const ChildResult& r, const std::string& what) {
  EXPECT_EQ(lines_of(r.err), 1) << what << ": " << nf::testing::escaped(r.err);
  EXPECT_EQ(r.err.back(), '\n') << what;
}

TEST(ReportFiles, HelpAndVersionThatCannotBeWrittenFail) {
  TempDir dir;
  for (const char* option : {"--help", "--version"}) {
    // /dev/full can be opened like any file but fails each write with ENOSPC, so the error shows
    // only if the program checks its writes, including the final flush of buffered text.
    const ChildResult full = shell(dir, std::string("\"$0\" ") + option + " > /dev/full");
    EXPECT_EQ(full.exit_status, 2) << option;
    EXPECT_EQ(full.err,
              "noisefit-report: standard output: write failed (No space left on device)\n")
        << option;
    // With >&- the program starts without descriptor 1, and its first write there gives EBADF. A
    // file it opened itself could also be given the free number 1, which the expected message
    // rules out for these options.
    const ChildResult closed = shell(dir, std::string("\"$0\" ") + option + " >&-");
    EXPECT_EQ(closed.exit_status, 2) << option;
    EXPECT_EQ(closed.err, "noisefit-report: standard output: write failed (Bad file descriptor)\n")
        << option;
  }
}

// The file-size limit on standard output is a write failure (SIGXFSZ
// ignored where its disposition is the default): status 2 and one line, as
// for a full disk; before, the signal ended the process (status 153).
TEST(ReportFiles, TheFileSizeLimitOnStandardOutputIsAWriteFailure) {
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  // The empty prefix leaves SIGXFSZ as the shell got it. The trap with an empty action makes the
  // shell ignore it, and an ignored signal stays ignored across exec, so the program meets the
  // limit in both states and must behave alike.
  for (const char* ignored : {"", "trap '' XFSZ; "}) {
    // The limit counts blocks of 512 bytes and is inherited by the program. exec puts the program
    // in the shell's place, so a signal that ended it would be seen as r.signal and not as a shell
    // status of 128 plus its number.
    const ChildResult r =
        shell(dir, std::string(ignored) + "ulimit -f 1; exec \"$0\" meas.txt --json > fs.json");
    EXPECT_EQ(r.signal, 0) << ignored;
    EXPECT_EQ(r.exit_status, 2) << ignored;
    EXPECT_EQ(r.err, "noisefit-report: standard output: write failed (File too large)\n")
        << ignored;
    // The kernel first accepts the bytes that still fit and only the next write fails with EFBIG.
    // The file therefore holds exactly one block, which shows that a short write was followed by
    // another attempt and not taken for success.
    EXPECT_EQ(read_file(dir.path() + "/fs.json").size(), 512u) << ignored;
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
  // The whole listing is compared, not just the target, so a temporary left under whatever name
  // fails the test.
  const std::vector<std::string> entries = {"chart.svg", "in.s2p", "meas.txt"};
  EXPECT_EQ(dir.entries(), entries);
  // Two outputs, the second too large: the first is not written either.
  const ChildResult both = shell(dir,
                                 "ulimit -f 1; exec \"$0\" meas.txt --merge-s2p in.s2p --freq 2 "
                                 "--output out.s2p --svg chart.svg --force");
  EXPECT_EQ(both.exit_status, 2) << both.err;
  // out.s2p is absent from entries, so this also proves that the merged file, though it could be
  // written, was not put in place once the chart had failed.
  EXPECT_EQ(dir.entries(), entries);
  EXPECT_EQ(read_file(dir.path() + "/chart.svg"), "keep me\n");
}

TEST(ReportFiles, AFullDiskLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string disk = dir.path() + "/disk";
  std::filesystem::create_directory(disk);
  // Mounting needs root and the right to mount, which many containers withhold. The short circuit
  // keeps mount from being tried by other users, and in either case the test is skipped, not
  // failed.
  if (geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "no small tmpfs can be mounted here";
  }
  dir.write_file("meas.txt", measurements());
  dir.write_file("disk/chart.svg", "keep me\n");
  // With pages of 4 KiB the 16 KiB disk holds four: two go to this filler and one to the short
  // chart.svg. The one page left is too little for the new chart, so its write ends in ENOSPC.
  dir.write_file("disk/filler", std::string(8192, 'x'));
  const ChildResult full = report(dir, {"meas.txt", "--svg", "disk/chart.svg", "--force"});
  // The files and the listing are read while the disk is mounted, because a tmpfs loses its
  // contents when unmounted. The checks come after the unmount, so that no result of theirs can
  // leave the mount behind in the temporary directory.
  const std::string kept = read_file(disk + "/chart.svg");
  const std::vector<std::string> entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk)) {
      names.push_back(e.path().filename().string());
    }
    // directory_iterator gives names in no fixed order, so they are sorted to compare with the
    // expected list.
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

// Standard output's report is written before any output is put in place: a
// run that cannot write it ends with status 2 and every named file as it was.
TEST(ReportFiles, AReportThatCannotBeWrittenLeavesEveryOutputAsItWas) {
  // Two frequencies with the same five source points each, as frequency, magnitude, angle and
  // noise figure. Each noise figure at 2 GHz is 0.2 above its partner at 1 GHz, for example 1.00
  // and 1.20.
  const char* const sweep =
      "# GHz\n"
      "1 0.0 0 1.00\n1 0.3 0 0.95\n1 0.3 90 0.97\n1 0.5 180 1.80\n1 0.4 45 1.0\n"
      "2 0.0 0 1.20\n2 0.3 0 1.15\n2 0.3 90 1.17\n2 0.5 180 2.00\n2 0.4 45 1.2\n";
  struct Case {
    const char* name;
    const char* command;
  };
  const Case cases[] = {
      {"one frequency, the chart", "\"$0\" meas.txt --svg keep.svg --force > /dev/full"},
      {"one frequency, JSON, chart and merged file",
       "\"$0\" meas.txt --json --svg keep.svg --merge-s2p in.s2p --freq 2 --output keep.s2p "
       "--force > /dev/full"},
      {"a sweep, chart and plot",
       "\"$0\" sweep.txt --svg keep.svg --plot keep.plot.svg --force > /dev/full"},
      {"standard output closed", "\"$0\" meas.txt --svg keep.svg --force >&-"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("sweep.txt", sweep);
    dir.write_file("in.s2p", kTwoPort);
    // All three targets exist in each case, also those its command does not name, so one listing
    // and one loop of checks serve every case.
    for (const char* kept : {"keep.svg", "keep.s2p", "keep.plot.svg"}) {
      dir.write_file(kept, "precious\n");
    }
    const std::vector<std::string> before = dir.entries();
    const ChildResult r = shell(dir, c.command);
    EXPECT_EQ(r.exit_status, 2) << c.name << ": " << r.err;
    // rfind with position 0 can only match at the start, so a result of 0 means "begins with". The
    // reason in the parentheses is left open because it differs: a full device for three cases, a
    // bad descriptor for the closed one.
    EXPECT_EQ(r.err.rfind("noisefit-report: standard output: write failed (", 0), 0u)
        << c.name << ": " << r.err;
    expect_one_line(r, c.name);
    EXPECT_EQ(dir.entries(), before) << c.name;
    for (const char* kept : {"keep.svg", "keep.s2p", "keep.plot.svg"}) {
      EXPECT_EQ(read_file(dir.path() + "/" + kept), "precious\n") << c.name << ": " << kept;
    }
  }
}

// noisefit-report started with standard output on a pipe that is full, so
// that it waits in the write of its report while the outputs' temporaries
// exist; SIGHUP's disposition as given (ignored, as under nohup, or the
// default). Returns the exit status, or -1 with the signal.
struct HangupRun {
  // Stays -1 when the pipe could not be made or when a signal ended the process; signal then tells
  // the two apart, being 0 in the first case.
  int status = -1;
  int signal = 0;
  std::string out;
  // Whether a temporary was there just before the signal was sent. Without it the run may have
  // been hit too early or too late, and the other results would say nothing about a hangup during
  // the write.
  bool waited_in_write = false;
};

// The prefix must match the one the program gives its temporaries, which it puts beside their
// targets. If it changed, hangup_while_writing would poll for its full ten seconds and report
// waited_in_write as false.
bool has_temporary(const TempDir& dir) {
  for (const std::string& name : dir.entries()) {
    if (name.rfind(".noisefit-report-", 0) == 0) return true;
  }
  return false;
}

HangupRun hangup_while_writing(const TempDir& dir, bool ignored) {
  HangupRun run;
  int out[2];
  // O_CLOEXEC closes both original ends when the child executes the program, and only the copy
  // made by dup2 stays open as its standard output. Once the parent has closed its own write end,
  // the child's exit is what brings end of file to the read loop.
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  ::fcntl(out[1], F_SETFL, O_NONBLOCK);
  // The pipe is made non-blocking so that this fill stops with an error when nothing more fits,
  // then blocking again. The flag belongs to the open pipe shared with the child, so if it stayed
  // set the program's write would fail with EAGAIN and not wait.
  const std::string block(4096, 'x');
  while (::write(out[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(out[1], F_SETFL, 0);
  // The path is taken before the fork and kept in a local, so that the child's argv can point into
  // it until execv.
  const std::string program = exe();
  const pid_t pid = ::fork();
  // In the child, SIG_IGN and SIG_DFL both survive execv, so the program starts with exactly the
  // disposition asked for. SIGPIPE is set to its default so that nothing inherited from the test
  // runner plays a part.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::signal(SIGHUP, ignored ? SIG_IGN : SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // _exit, unlike exit, does not run the test process's exit handlers or flush its copied
    // buffers a second time. Status 126 means the directory could not be entered and 127 that the
    // program could not be started.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const char* argv[] = {program.c_str(), "meas.txt", "--json", "--svg",
                          "keep.svg",      "--force",  nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  // Polls every 10 ms, 1000 times at most, so about ten seconds. The signal must not be sent
  // before the temporaries exist, or it would meet the program while it is still reading or
  // computing.
  for (int i = 0; i < 1000 && !has_temporary(dir); ++i) ::usleep(10000);
  // Nobody has read from the pipe yet, so a program that has come this far cannot finish its
  // report. The pause after this line gives it time to reach the blocked write, and the one after
  // the signal lets the signal act before reading frees the pipe.
  run.waited_in_write = has_temporary(dir);
  ::usleep(20000);
  ::kill(pid, SIGHUP);
  ::usleep(50000);
  // Reading has to come before waitpid: a program that survives the hangup is still blocked on the
  // full pipe, and waiting for it first would never end. What is read begins with the filler, so
  // run.out is a run of 'x' followed by the report.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exactly one of the two fields is set, since a process ended by a signal has no exit status.
  if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  } else {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

// A hangup the process was told to ignore stays ignored while the outputs
// are written; one left to its default still ends the run, the temporaries
// removed and the target as it was.
TEST(ReportFiles, AnIgnoredHangupStaysIgnoredWhileWriting) {
  {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("keep.svg", "precious\n");
    const HangupRun run = hangup_while_writing(dir, true);
    EXPECT_TRUE(run.waited_in_write) << "no temporary while the report was written";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    // The report is searched for, not expected at the start, because the filler of the pipe
    // precedes it in run.out.
    EXPECT_NE(run.out.find("\"fit\""), std::string::npos);
    // The old text gave way to a chart, so the run went on after the hangup and still put its
    // output in place.
    EXPECT_EQ(read_file(dir.path() + "/keep.svg").rfind("<?xml", 0), 0u);
    const std::vector<std::string> entries = {"keep.svg", "meas.txt"};
    EXPECT_EQ(dir.entries(), entries);
  }
  {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("keep.svg", "precious\n");
    const HangupRun run = hangup_while_writing(dir, false);
    EXPECT_TRUE(run.waited_in_write) << "no temporary while the report was written";
    // The process must be seen to die of SIGHUP itself, not to exit with a status of its own, so
    // that whoever started it learns the true cause. As no temporary is left in the listing below,
    // they were removed before the signal ended it.
    EXPECT_EQ(run.signal, SIGHUP);
    EXPECT_EQ(read_file(dir.path() + "/keep.svg"), "precious\n");
    const std::vector<std::string> entries = {"keep.svg", "meas.txt"};
    EXPECT_EQ(dir.entries(), entries);
  }
}

// "-" as an output is standard output, in place of the report's text, never
// a file named "-"; one output at most, not with --json or --touchstone. A
// file named "-" is reached as ./-.
TEST(ReportFiles, ADashAsAnOutputIsStandardOutput) {
  const char* const sweep =
      "# GHz\n"
      "1 0.0 0 1.00\n1 0.3 0 0.95\n1 0.3 90 0.97\n1 0.5 180 1.80\n1 0.4 45 1.0\n"
      "2 0.0 0 1.20\n2 0.3 0 1.15\n2 0.3 90 1.17\n2 0.5 180 2.00\n2 0.4 45 1.2\n";
  struct Written {
    const char* name;
    std::string command;
    std::string starts;  // standard output's first bytes
  };
  // The run with two outputs sends only the plot to standard output while its chart goes to a
  // file, which is allowed. The merged file begins with the first two lines of in.s2p, so its
  // comment and option line come through first.
  const Written written[] = {
      {"the chart", "\"$0\" meas.txt --svg -", "<?xml"},
      {"the chart, FILE on standard input", "\"$0\" - --svg - < meas.txt", "<?xml"},
      {"a sweep's plot", "\"$0\" sweep.txt --plot - --svg chart.svg", "<?xml"},
      {"the merged file", "\"$0\" meas.txt --merge-s2p in.s2p --freq 2 --output -",
       "! a test amplifier\n# GHz S MA R 50\n"},
  };
  for (const Written& c : written) {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("sweep.txt", sweep);
    dir.write_file("in.s2p", kTwoPort);
    const ChildResult r = shell(dir, c.command);
    EXPECT_EQ(r.exit_status, 0) << c.name << ": " << r.err;
    // Looking at the first bytes shows that the output stands in place of the report: a table
    // printed ahead of it would move the chart or the merged file away from position 0.
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.name << ": " << r.out.substr(0, 80);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/-")) << c.name;
  }
  // The message is kept without the program's name in front and the hint at --help behind, which
  // the check below adds for each case.
  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  const Refused refused[] = {
      {{"meas.txt", "--svg", "-", "--merge-s2p", "in.s2p", "--freq", "2", "--output", "-"},
       "--svg - and --output -: only one output may be standard output"},
      {{"sweep.txt", "--svg", "-", "--plot", "-"},
       "--svg - and --plot -: only one output may be standard output"},
      {{"meas.txt", "--svg", "-", "--json"},
       "--svg - writes standard output, where --json writes its report; give the output a file "
       "name (./- for a file named \"-\")"},
      {{"meas.txt", "--svg", "-", "--touchstone", "--freq", "2"},
       "--svg - writes standard output, where --touchstone writes its report; give the output a "
       "file name (./- for a file named \"-\")"},
  };
  for (const Refused& c : refused) {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("sweep.txt", sweep);
    dir.write_file("in.s2p", kTwoPort);
    const ChildResult r = report(dir, c.args);
    EXPECT_EQ(r.exit_status, 2) << c.message;
    EXPECT_EQ(r.err, "noisefit-report: " + c.message + " (see --help)\n");
    // An empty standard output shows that the conflict was found from the options alone, before
    // any report or chart was begun.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/-")) << c.message;
  }
  // A file named "-" is written when named ./-.
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  // A run without --svg gives the reference. With the chart going to ./- the text on standard
  // output must be the same byte for byte, so "./-" is treated as a plain file name and does not
  // suppress the report.
  const ChildResult table = report(dir, {"meas.txt"});
  const ChildResult r = report(dir, {"meas.txt", "--svg", "./-"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, table.out);
  EXPECT_EQ(read_file(dir.path() + "/-").rfind("<?xml", 0), 0u);
}

struct RefusedOutputs {
  const char* name;
  std::vector<std::string> args;
  // When true, the program gets the file only as an open descriptor and no name for it. It must
  // then recognise the output as its input by what the descriptor refers to, not by comparing
  // names.
  bool measurements_on_standard_input;  // < meas.txt
  std::string message;
};

// Every output is checked before any is written; refused, nothing changes.
TEST(ReportFiles, EveryOutputIsCheckedBeforeAnyIsWritten) {
  const std::string m = measurements();
  // Where --force is given, the refusal has to come in spite of it, so it cannot be the ordinary
  // rule about existing files. In the first case same.s2p does not exist yet, so the two spellings
  // must be matched without an existing file to compare.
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
    // A hard link is a second name for the same file, with no path or link to follow back to
    // meas.txt. Only the identity of the file itself shows that writing here would touch the
    // input.
    ASSERT_EQ(::link((dir.path() + "/meas.txt").c_str(), (dir.path() + "/hard.txt").c_str()), 0);
    std::filesystem::create_symlink("meas.txt", dir.path() + "/link-to-meas");
    // The target "absent" is never made. A check that follows links would find nothing here and
    // write without --force, so the link itself must count as an existing file.
    std::filesystem::create_symlink("absent", dir.path() + "/dangling");
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0644), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir.path() + "/sock";
    // sun_path is a short fixed array and the copy below takes the terminating NUL along. The path
    // must therefore be strictly shorter than the array, which can fail when the temporary
    // directory has a long name.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding is what creates the socket as an entry in the directory. It is done before the
    // listing is taken, so the socket belongs to the expected names.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::vector<std::string> before = dir.entries();

    // The shell takes the first argument after the script as "$0" and the rest as "$@". The quotes
    // pass each one on unchanged, so only the redirection differs from a call through report.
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
    // The inputs are compared in content as well as by name, because a write through the hard link
    // or the symbolic link would leave the listing unchanged.
    EXPECT_EQ(read_file(dir.path() + "/meas.txt"), m) << c.name;
    EXPECT_EQ(read_file(dir.path() + "/in.s2p"), kTwoPort) << c.name;
  }
}

TEST(ReportFiles, ForceReplacesASymbolicLinkItselfNeverItsTarget) {
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  dir.write_file("elsewhere.txt", "not mine\n");
  // The link is a relative one to a file beside it. Opening chart.svg for writing would follow it
  // and overwrite elsewhere.txt, whereas replacing the directory entry leaves that file alone.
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
  // A mode other than the usual one for new files is set, and the check below masks st_mode with
  // 0777 to compare the permission bits without the file type.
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
  // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody does
  // here. A program that opened it plainly would hang until the limit of 5 seconds, so the exact
  // message also proves that it did not block.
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
  // The whole text of in.s2p, which each case writes under that name.
  std::string in;
  std::string message;
};

TEST(ReportFiles, TheNetworkDataIsReadLineByLineAndItsNumbersChecked) {
  const std::string option = "# GHz S MA R 50\n";
  // The row starts with a blank and has no frequency, so that each case can put its own first
  // field in front: "1.0" + row is well formed, "nan" + row is not.
  const std::string row = " 0.60 -40 4.5 150 0.05 60 0.50 -30\n";
  // The NUL is added as a std::string of length 1 because a literal converted from const char*
  // would end at it. The long line has 70,002 bytes, "! " and 70,000 more, against a limit of
  // 65,536. Its message has a colon after the file name where the messages about a line's content
  // have a comma.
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
       "in.s2p, line 2: control byte 0x00"},
      {"an escape in a number line", option + "1.0\x1b" + row, "in.s2p, line 2: control byte 0x1B"},
      {"two units", "# GHz MHz S MA R 50\n1.0" + row,
       "in.s2p, line 1: the option line gives more than one frequency unit (MHz)"},
      {"two formats", "# GHz S MA DB R 50\n1.0" + row,
       "in.s2p, line 1: the option line gives more than one format (DB)"},
  };
  for (const RefusedTwoPort& c : cases) {
    TempDir dir;
    dir.write_file("meas.txt", measurements());
    dir.write_file("in.s2p", c.in);
    // No case has a row at 0.5 GHz, yet the message must be about the faulty line, so the file is
    // checked while it is read and before the frequency is looked up.
    const ChildResult r =
        report(dir, {"meas.txt", "--merge-s2p", "in.s2p", "--freq", "0.5", "--output", "o.s2p"});
    EXPECT_EQ(r.exit_status, 2) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "noisefit-report: " + c.message + "\n") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/o.s2p")) << c.name;
  }
}

// 20 MB of "1 " on one line took 23 times its size before; now it is refused
// after the first 64 KiB, within a 256 MiB address space.
// The line end is no part of a line: a line of 65,536 bytes is read with LF
// and with CR LF alike, one byte more is refused either way.
TEST(ReportFiles, ABenchFileLineOfTheLimitIsReadWithEitherLineEnd) {
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  // "!" and 65,535 more bytes make exactly 65,536, the longest line allowed. Adding one "x" in
  // over.s2p makes 65,537. With CR LF the first line has 65,537 bytes before its LF, so the CR
  // must not be counted.
  const std::string comment = "!" + std::string(65535, 'x');
  // The rows are real and imaginary parts at 1 and 3 GHz: no reflection and 0.5 through in both
  // directions. --freq 2 lies between them, so both rows after the long line have to be read for
  // the run to succeed.
  const std::string data = "1 0 0 0.5 0 0.5 0 0 0\n3 0 0 0.5 0 0.5 0 0 0\n";
  for (const char* eol : {"\n", "\r\n"}) {
    dir.write_file("at.s2p", "# GHz S RI R 50\n" + comment + eol + data);
    dir.write_file("over.s2p", "# GHz S RI R 50\n" + comment + "x" + eol + data);
    const ChildResult at = report(dir, {"meas.txt", "--freq", "2", "--input-network", "at.s2p"});
    EXPECT_EQ(at.exit_status, 0) << nf::testing::escaped(eol) << ": " << at.err;
    const ChildResult over =
        report(dir, {"meas.txt", "--freq", "2", "--input-network", "over.s2p"});
    EXPECT_EQ(over.exit_status, 2) << nf::testing::escaped(eol);
    EXPECT_EQ(over.err, "noisefit-report: over.s2p: line 2: longer than 65536 bytes\n")
        << nf::testing::escaped(eol);
  }
}

TEST(ReportFiles, AHugeLineInTheNetworkDataTakesLittleMemory) {
  // The sanitizers reserve far more address space than the limit set below, so the program could
  // not even start under them.
  if (NF_UNDER_SANITIZER) GTEST_SKIP() << "the sanitizers need more address space";
  TempDir dir;
  dir.write_file("meas.txt", measurements());
  std::string in = "# GHz S MA R 50\n";
  // Ten million times two bytes give the line of 20 MB.
  for (int i = 0; i < 10000000; ++i) in += "1 ";
  dir.write_file("in.s2p", in + "\n");
  // ulimit -v counts in KiB, so 262144 is 256 MiB. It limits address space and not memory in use,
  // so even a large buffer that is reserved and never filled counts against it.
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
  // Each comment line has 101 bytes with its line end, so 400,000 of them come to 40.4 MB, most of
  // the 48 MiB the program may use for everything.
  const std::string comment = "!" + std::string(99, 'x') + "\n";
  for (int i = 0; i < 400000; ++i) comments += comment;
  // The second record stands behind all the comments. The frequency asked for, 2 GHz, lies between
  // 1 and 3, so the reader has to go through the whole file to get it.
  comments += "3 0 0 0.5 0 0.5 0 0 0\n";
  dir.write_file("comments.s2p", comments);
  // clear alone keeps the string's memory; shrink_to_fit asks for its release, so that the test
  // process does not hold 40 MB while it builds the next text.
  comments.clear();
  comments.shrink_to_fit();
  std::string records = "# Hz S RI R 50\n";
  char line[160];
  // The frequencies rise from 1 GHz in steps of 10 kHz to 2,999,990,000 Hz, and record 100,000 is
  // exactly the 2 GHz asked for. The counter is long long because the highest values exceed a
  // 32-bit int and the format expects that type.
  for (long long i = 0; i < 200000; ++i) {
    std::snprintf(line, sizeof line,
                  "%lld 0.0000000000 0.0000000000 0.5000000000 0.0000000000 0.5000000000 "
                  "0.0000000000 0.0000000000 0.0000000000\n",
                  1000000000 + 10000 * i);
    records += line;
  }
  dir.write_file("records.s2p", records);
  for (const char* file : {"comments.s2p", "records.s2p"}) {
    // 49152 KiB is the limit of 48 MiB. The records file has 115 bytes a line, so 23 MB in all,
    // and fits only if its records are kept in compact form.
    const ChildResult r = shell(dir, std::string("ulimit -v 49152; exec \"$0\" meas.txt --freq 2 "
                                                 "--input-network ") +
                                         file);
    EXPECT_EQ(r.exit_status, 0) << file << ": " << r.err;
    EXPECT_EQ(r.signal, 0) << file;
    EXPECT_NE(r.out.find("input network"), std::string::npos) << file << ": " << r.out;
  }
}

// FILE and standard input are read as they come: memory is bounded by the
// measurements kept, never by the size of the input or the length of a line.
// Each case runs within a 128 MiB address space; before, a sparse 1 GiB file,
// an endless stream or a long line ended in std::bad_alloc (signal 6).
TEST(ReportFiles, TheMeasurementFileIsReadAsAStream) {
  if (NF_UNDER_SANITIZER) GTEST_SKIP() << "the sanitizers need more address space";
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string err;
  };
  // The doubled backslashes leave \n for the shell's printf to turn into line ends. Four points
  // are the fewest that determine the four noise parameters.
  const std::string four = "printf '0 0 1\\n0.3 0 1\\n0.3 90 1\\n0.5 180 1.5\\n'";
  const Case cases[] = {
      {"a sparse file of 1 GiB", "truncate -s 1G sparse.dat && \"$0\" sparse.dat", 2,
       "noisefit-report: sparse.dat: line 1: the magnitude of measurement 1 is not a number\n"},
      {"endless zero bytes", "\"$0\" - < /dev/zero", 2,
       "noisefit-report: standard input: line 1: the magnitude of measurement 1 is not a "
       "number\n"},
      {"endless measurements", "yes '0.3 0 1.9' 2>/dev/null | \"$0\" -", 2,
       "noisefit-report: standard input: line 1000001: more than 1000000 measurements\n"},
      {"an endless sweep", "{ echo '# GHz'; yes '1 0.3 0 1.9' 2>/dev/null; } | \"$0\" -", 2,
       "noisefit-report: standard input: line 1000002: more than 1000000 measurements\n"},
      {"16 Mi empty lines inside a measurement: the line numbers stay exact",
       "{ printf '0.0 0 1.20\\n0.4 0 1.9\\n0.4 120 2.3\\n'; head -c 16777216 /dev/zero | tr "
       "'\\0' '\\n'; printf '0.0 0\\n\\n1.20\\n0.4 0 x\\n'; } | \"$0\" -",
       2,
       "noisefit-report: standard input: line 16777223: the noise figure of measurement 5 is not "
       "a number\n"},
      {"a line of 100 MB of blanks before the numbers",
       "{ head -c 100000000 /dev/zero | tr '\\0' ' '; " + four +
           "; } | \"$0\" - --touchstone --freq 2",
       0, ""},
      {"a comment of 100 MB",
       "{ printf '! '; head -c 100000000 /dev/zero | tr '\\0' x; echo; " + four +
           "; } > long.dat && \"$0\" long.dat --touchstone --freq 2",
       0, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The limit of 131072 KiB holds for the shell and all it starts. There is no exec here, so a
    // program that dies of a signal can show up as the shell's status of 128 plus the signal,
    // which the check of the status catches.
    const ChildResult r = shell(dir, "ulimit -v 131072; " + c.command, 60.0);
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.exit_status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.status == 0) {
      // The row is the frequency, the minimum noise figure, the magnitude and angle of the optimum
      // source, and the normalised noise resistance. The points 0.3 at 0 and at 90 degrees have
      // equal noise figures, so the optimum lies on the line midway between them at 45 degrees,
      // and the printed 44.999992 agrees.
      EXPECT_EQ(r.out.rfind("2 0.9528161 0.22264773 44.999992 0.09360748\n", 0), 0u)
          << c.name << ": " << r.out;
    }
  }
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

TEST(ReportFiles, OptionsAreJudgedAsTheProgramSeesThem) {
  // Just below 1 a float has steps of about 6e-8, so 0.9999999999 becomes exactly 1 and is no
  // longer a passive source, though it is below 1 as typed. The message quotes the text as given.
  // "--output a" with "--output=b" shows that both ways of writing an option count as the same
  // one.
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
    // The options are judged before any output is begun, so neither of two names given for an
    // output may appear.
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
  // The line end in the name would split the message and the escape sequence would colour a
  // terminal. Both must arrive as visible characters, so the message stays on one line.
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
  // Values are escaped like names: the line end inside "1\n2" is shown as a backslash and an n,
  // and the number is refused as a whole, not read as 1.
  const ChildResult value = report(dir, {"meas.txt", "--circle", "1\n2"});
  expect_one_line(value, "--circle");
  EXPECT_EQ(value.err,
            "noisefit-report: --circle 1\\n2: the noise figure is not a number (see "
            "--help)\n");
}

// FILE may have any name the system accepts, as bench software and users
// write them: blanks, commas, "=", "+", ";", quotes, bytes that are not
// UTF-8, a device's name, more than 127 bytes. Each reads as the same file
// does under a plain name; messages name it as given, escaped.
TEST(ReportFiles, AnyNameTheSystemAcceptsIsRead) {
  TempDir dir;
  const std::string m = measurements();
  dir.write_file("meas.txt", m);
  const ChildResult plain = report(dir, {"meas.txt", "--touchstone", "--freq", "2"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  // Blanks, "=", ";" and "*" would matter to a shell or an option parser, and "con" and "LPT1" are
  // device names on Windows but ordinary files here. The long name has 204 bytes, above 127 and
  // within the 255 that Linux file systems usually allow.
  const std::string names[] = {
      "my device.dat", "dut_25C,bias=2V.dat",
      "a+b;c*?.dat",   "\"quoted\" 'and' \\back.dat",
      "n\xff\xfe.dat", "con",
      "LPT1",          std::string(200, 'n') + ".dat",
      "-x.dat",
  };
  for (const std::string& name : names) {
    dir.write_file(name, m);
    // Everything after "--" is a name, never an option, and without it "-x.dat" would be parsed as
    // one. The --touchstone output is compared because it has to be identical whatever the file is
    // called.
    const ChildResult r = report(dir, {"--touchstone", "--freq", "2", "--", name});
    EXPECT_EQ(r.exit_status, 0) << nf::testing::escaped(name) << ": " << r.err;
    EXPECT_EQ(r.out, plain.out) << nf::testing::escaped(name);
    std::filesystem::remove(dir.path() + "/" + name);
  }
  // Refusals name the file as it was given, escaped; a byte that is not
  // UTF-8 is shown as \xHH and no rule of names is blamed.
  const ChildResult missing = report(dir, {"n\xff.dat"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.err, "noisefit-report: n\\xff.dat: no such file\n");
  // The name holds a comma and "=", and the message must still give it whole. The added line is
  // the eighth, after the seven good ones, and its angle is "x".
  dir.write_file("dut_25C,bias=2V.dat", m + "0.2 x 1.3\n");
  const ChildResult bad = report(dir, {"dut_25C,bias=2V.dat"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.err,
            "noisefit-report: dut_25C,bias=2V.dat: line 8: the angle of measurement 8 is not a "
            "number\n");
}

// Names in the table, the plan and the merged file's comment are escaped as
// in messages (the one escaping function): no raw control byte, no line end
// from a name, bytes that are not UTF-8 as \xHH.
TEST(ReportFiles, NamesInTheTableAreEscapedAsInMessages) {
  TempDir dir;
  // The name carries an escape sequence, a carriage return and the byte 0xFF, which occurs nowhere
  // in UTF-8. file_shown is the same name with each of these written out.
  const std::string file = "m\x1b[1m\r\xff.txt";
  const std::string fixture = "f\x1b[31mx\n.s2p";
  const std::string file_shown = "m\\x1b[1m\\r\\xff.txt";
  const std::string fixture_shown = "f\\x1b[31mx\\n.s2p";
  dir.write_file(file, measurements());
  dir.write_file(fixture,
                 "! fixture\n# GHz S MA R 50\n1 0.01 0 0.99 0 0.99 0 0.01 0\n"
                 "3 0.01 0 0.99 0 0.99 0 0.01 0\n");
  dir.write_file("in.s2p", kTwoPort);
  // Line ends are allowed, as the texts have lines of their own; one coming from a name is caught
  // by the exact comparisons instead. The cast is needed because char may be signed, and then 0xFF
  // would be negative and count as less than 0x20.
  const auto no_raw_controls = [](const std::string& text) {
    for (const char c : text) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f' ||
          static_cast<unsigned char>(c) == 0xff) {
        return false;
      }
    }
    return true;
  };
  // This one run uses both names in each place that shows them: FILE in the table's heading and
  // the merged file's comment, the fixture in the table's line on the input network.
  const ChildResult table = report(dir, {"--input-network", fixture, "--freq", "2", "--merge-s2p",
                                         "in.s2p", "--output", "out.s2p", "--", file});
  ASSERT_EQ(table.exit_status, 0) << nf::testing::escaped(table.err);
  EXPECT_TRUE(no_raw_controls(table.out)) << nf::testing::escaped(table.out);
  EXPECT_EQ(table.out.rfind("noisefit-report: " + file_shown + ", 7 measurements, ", 0), 0u)
      << nf::testing::escaped(table.out);
  EXPECT_NE(table.out.find("    input network   " + fixture_shown + " (passive, 290 K)"),
            std::string::npos)
      << nf::testing::escaped(table.out);
  const std::string merged = read_file(dir.path() + "/out.s2p");
  EXPECT_TRUE(no_raw_controls(merged)) << nf::testing::escaped(merged);
  // The line end right after the shown name proves that the name neither broke the comment nor
  // left a part of itself on the next line, where it would be read as data.
  EXPECT_NE(merged.find("from 7 measurements of " + file_shown + "\n"), std::string::npos)
      << nf::testing::escaped(merged);
  // The plan judging a file of that name.
  dir.write_file("p\x1b.txt", "0 0\n0.3 0\n0.3 90\n0.5 180\n0.4 45\n");
  const ChildResult plan = report(dir, {"--plan", "p\x1b.txt"});
  EXPECT_TRUE(no_raw_controls(plan.out)) << nf::testing::escaped(plan.out);
  EXPECT_EQ(plan.out.rfind("noisefit-report --plan: p\\x1b.txt, ", 0), 0u)
      << nf::testing::escaped(plan.out);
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
  // The third name has five bytes, none part of a valid sequence. In the fourth, the three bytes
  // of the surrogate are ill-formed, while U+FFFE is validly encoded although it is not a
  // character.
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
    // The outputs are numbered and not named after the input, so the script can open them by index
    // without being handed the odd names.
    const std::string n = std::to_string(i);
    const ChildResult again =
        report(dir, {"--json", names[i], "--svg", "chart" + n + ".svg", "--merge-s2p", "in.s2p",
                     "--freq", "2", "--output", "o" + n + ".s2p"});
    ASSERT_EQ(again.exit_status, 0)
        << nf::testing::escaped(names[i]) << ": " << nf::testing::escaped(again.err);
    // --json writes to standard output, and the captured bytes are stored unchanged for the script
    // to decode.
    dir.write_file("out" + n + ".json", again.out);
  }
  // Strict decoding raises an error at the first ill-formed byte, and True tells expat that the
  // document ends there, so a truncated chart fails too. ascii() prints what is outside ASCII as
  // escapes, which makes the result independent of the locale.
  dir.write_file("check.py",
                 "import json, sys, xml.parsers.expat\n"
                 "for i in range(int(sys.argv[1])):\n"
                 "    raw = open('out%d.json' % i, 'rb').read()\n"
                 "    d = json.loads(raw.decode('utf-8', errors='strict'))\n"
                 "    assert d['input']['file'].endswith('.txt'), d['input']['file']\n"
                 "    p = xml.parsers.expat.ParserCreate()\n"
                 "    p.Parse(open('chart%d.svg' % i, 'rb').read(), True)\n"
                 "    print('result:', ascii(d['input']['file']))\n");
  // The script marks its answers with "result: ", and the expected text below has them without
  // that mark. One U+FFFD stands for each ill-formed byte, so the third name shows five and the
  // fourth three, followed by the U+FFFE that was kept.
  const ChildResult check =
      nf::testing::run_python({"check.py", std::to_string(names.size())}, dir.path());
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
  // The loop starts at 1 because the name is passed as a C string, which a zero byte would end.
  for (int c = 1; c < 256; ++c) name += static_cast<char>(c);
  MeasurementSet set = nf::testing::set_from_text(measurements());
  Report report;
  ASSERT_EQ(compute_report(set, Requests{}, report).status, ExitStatus::done);
  // The input refers to name, set and report by address, so all three must live until both
  // renderers have returned.
  const ReportInput input{name.c_str(), &set, &report};
  TempDir dir;
  dir.write_file("out.json", render_json(input));
  dir.write_file("chart.svg", render_svg(input));
  // JSON must give back the bytes 1 to 127 unchanged and in order once its escapes are undone. The
  // 128 bytes from 0x80 up rise steadily, so no lead byte is followed by a continuation byte and
  // each becomes a U+FFFD of its own. XML 1.0 forbids most control characters even when escaped,
  // so expat accepts the chart only if the renderer replaced them.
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
                 "print('result: ok')\n");
  const ChildResult check = nf::testing::run_python({"check.py"}, dir.path(), 60.0);
  EXPECT_EQ(check.exit_status, 0) << check.err;
  EXPECT_EQ(check.out, "ok\n");
}

}  // namespace
}  // namespace nf::report
