// The executable as a process: --help and --version, the divide-fault
// ending, a stack too small to start in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/optional_tools.h"

namespace nf::testing {
namespace {

TEST(Process, HelpAndVersionPrintAndEndWithStatusZero) {
  TempDir dir;
  const ChildResult help = run_child(NOISEFIT_EXE, {"--help"}, "", dir.path());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("usage: noisefit [FILE...]\n", 0), 0u) << help.out;
  const ChildResult version = run_child(NOISEFIT_EXE, {"--version"}, "", dir.path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("noisefit ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

// Text that cannot be written (a full device, a closed standard output) ends
// the run with status 1 and one line on standard error that says why.
TEST(Process, HelpAndVersionThatCannotBeWrittenEndWithStatusOne) {
  TempDir dir;
  struct Case {
    const char* option;
    const char* redirection;
    const char* reason;
  };
  const Case cases[] = {
      {"--help", ">/dev/full", "No space left on device"},
      {"--version", ">/dev/full", "No space left on device"},
      {"--help", ">&-", "Bad file descriptor"},
      {"--version", ">&-", "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    const std::string command =
        std::string("exec '") + NOISEFIT_EXE + "' " + c.option + " " + c.redirection;
    const ChildResult result = run_child("/bin/sh", {"-c", command}, "", dir.path());
    EXPECT_EQ(result.exit_status, 1) << command;
    EXPECT_EQ(result.err, std::string("noisefit: write error: ") + c.reason + "\n") << command;
  }
}

// The file-size limit on standard output is a write failure like a full
// disk (SIGXFSZ ignored where its disposition is the default): the run ends
// by the dialogue's own write-failure path with status 1, standard output
// holding what fitted of the transcript, nothing on standard error; before,
// the signal ended the process (status 153).
TEST(Process, TheFileSizeLimitIsAWriteFailure) {
  TempDir dir;
  dir.write_file("meas.dat",
                 "0.000 0.00 2.05\n0.300 0.00 1.92\n0.300 90.00 1.92\n0.500 180.00 2.93\n");
  std::string session = "meas.dat\n1.74\n0.537 45.0\n";
  for (int i = 0; i < 30; ++i) session += "2.0\n";
  dir.write_file("session.txt", session);
  const std::string exe = NOISEFIT_EXE;
  const ChildResult whole =
      run_child("/bin/sh", {"-c", "exec \"$0\" < session.txt > whole.out", exe}, "", dir.path());
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  const std::string transcript = read_file(dir.path() + "/whole.out");
  ASSERT_GT(transcript.size(), 2048u);
  const ChildResult full =
      run_child("/bin/sh", {"-c", "exec \"$0\" < session.txt > /dev/full", exe}, "", dir.path());
  for (const char* ignored : {"", "trap '' XFSZ; "}) {
    const ChildResult limited = run_child(
        "/bin/sh",
        {"-c", std::string(ignored) + "ulimit -f 2; exec \"$0\" < session.txt > limited.out", exe},
        "", dir.path());
    EXPECT_EQ(limited.signal, 0) << ignored;
    EXPECT_EQ(limited.exit_status, full.exit_status) << ignored;
    EXPECT_EQ(limited.exit_status, 1) << ignored;
    EXPECT_EQ(limited.err, full.err) << ignored;
    EXPECT_EQ(read_file(dir.path() + "/limited.out"), transcript.substr(0, 1024)) << ignored;
  }
}

TEST(Process, OtherWordsAreTheCommandTailNotOptions) {
  // "--helpful" is a file name for the blank-name rule, and a missing one.
  TempDir dir;
  const ChildResult result = run_child(NOISEFIT_EXE, {"--helpful"}, "\n", dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("? Error: File not found error in file --helpful\r\n"),
            std::string::npos)
      << escaped(result.out);
}

// Starts the program waiting at its first prompt and returns its pid and the
// read end of its standard output. A signal given is ignored by the program's
// parent (as nohup does for SIGHUP), so the program starts with it ignored.
struct Waiting {
  pid_t pid;
  int out;
  int err;
  int in;
};

Waiting start_waiting(const std::string& dir, int ignored_signal = 0) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (ignored_signal != 0) signal(ignored_signal, SIG_IGN);
    execl(NOISEFIT_EXE, NOISEFIT_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, out[0], err[0], in[1]};
}

std::string drain(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Reads the child's output until the file-name prompt; false when the
// output ends first.
bool read_to_file_prompt(int out, std::string& seen) {
  char buffer[256];
  while (seen.find("enter file name : _") == std::string::npos) {
    const ssize_t n = read(out, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(Process, DivideFaultWritesDivideErrorAndEndsWithStatus255) {
  TempDir dir;
  const Waiting child = start_waiting(dir.path());
  // Wait for the file prompt, then deliver the fault while the read waits.
  std::string seen;
  ASSERT_TRUE(read_to_file_prompt(child.out, seen)) << escaped(seen);
  kill(child.pid, SIGFPE);
  seen += drain(child.out);
  const std::string err = drain(child.err);
  close(child.in);
  int status = 0;
  waitpid(child.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(err, "\r\nDivide error\r\n");
  // The termination sequence still closed the console connections.
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\n\r\n") << escaped(seen);
}

// An end signal the program was started with ignored stays ignored: the run
// takes over only the default action (to write its pending output first).
TEST(Process, AnEndSignalIgnoredAtTheStartStaysIgnored) {
  for (const int number : {SIGHUP, SIGINT, SIGTERM}) {
    TempDir dir;
    const Waiting child = start_waiting(dir.path(), number);
    std::string seen;
    ASSERT_TRUE(read_to_file_prompt(child.out, seen)) << escaped(seen);
    kill(child.pid, number);
    // The run goes on: a missing file's name ends it by its own report.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(child.in, "missing.dat\n", 12), 12);
    close(child.in);
    seen += drain(child.out);
    drain(child.err);
    int status = 0;
    waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << number << " ended it";
    EXPECT_EQ(WEXITSTATUS(status), 1) << number;
    EXPECT_NE(seen.find("? Error: File not found error in file missing.dat"), std::string::npos)
        << escaped(seen);
  }
}

// A run that ends at a failure while its console input holds more lines
// leaves those lines to the next reader of its standard input, from a file
// and from a pipe: the bytes it read ahead are not taken.
TEST(Process, AFailureLeavesTheRestOfTheInputToTheNextReader) {
  TempDir dir;
  dir.write_file("meas.dat",
                 read_file(std::string(NOISEFIT_SOURCE_DIR) + "/examples/worked-example.dat"));
  // The answer to the re-measured optimum is no number.
  dir.write_file("input.txt", "meas.dat\nxyz\nthe rest\nof the input\n");
  const std::string exe = std::string("'") + NOISEFIT_EXE + "'";
  const char* const commands[] = {
      "{ %s > out.txt; cat; } < input.txt",
      "cat input.txt | { %s > out.txt; cat; }",
  };
  for (const char* form : commands) {
    std::string command = form;
    command.replace(command.find("%s"), 2, exe);
    const ChildResult result = run_child("/bin/sh", {"-c", command}, "", dir.path());
    EXPECT_EQ(result.out, "the rest\nof the input\n") << command;
    EXPECT_NE(read_file(dir.path() + "/out.txt").find("? Error: Data format error in file con"),
              std::string::npos)
        << command;
  }
}

// A whole session asks the system about each signal once (sigaction) and
// about each standard descriptor once (fstat): strace counts the calls.
TEST(Process, ASessionSetsEachSignalOnceAndLooksAtEachDescriptorOnce) {
  NF_NEEDS_TOOL(system("command -v strace >/dev/null 2>&1") == 0, "strace is not installed");
  TempDir dir;
  dir.write_file("meas.dat",
                 read_file(std::string(NOISEFIT_SOURCE_DIR) + "/examples/worked-example.dat"));
  dir.write_file("session.txt", "meas.dat\n1.74\n0.537 45.0\n1.80\n0.52\n0.3 40\n1.9\n");
  const std::string command =
      "exec strace -f -qq -e trace=rt_sigaction,fstat,newfstatat -o trace.txt '" +
      std::string(NOISEFIT_EXE) + "' < session.txt | cat > out.txt";
  const ChildResult result = run_child("/bin/sh", {"-c", command}, "", dir.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The program's own calls start with main's first (SIGPIPE ignored);
  // a sanitizer's run-time sets its own handlers before.
  const std::string whole_trace = read_file(dir.path() + "/trace.txt");
  const std::size_t main_starts = whole_trace.rfind('\n', whole_trace.find("rt_sigaction(SIGPIPE"));
  ASSERT_NE(whole_trace.find("rt_sigaction(SIGPIPE"), std::string::npos) << whole_trace;
  const std::string trace =
      main_starts == std::string::npos ? whole_trace : whole_trace.substr(main_starts + 1);
  std::map<std::string, int> signals;
  std::map<std::string, int> descriptors;
  std::size_t start = 0;
  int lines = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    start = end + 1;
    const std::size_t open = line.find('(');
    if (open == std::string::npos) continue;
    const std::size_t close = line.find_first_of(",)", open);
    const std::string first = line.substr(open + 1, close - open - 1);
    ++lines;
    if (line.find("rt_sigaction(") != std::string::npos) ++signals[first];
    // fstat(2) of a descriptor; a stat of a path names it in quotes.
    if (line.find("fstat") != std::string::npos && first.find('"') == std::string::npos &&
        first != "AT_FDCWD") {
      ++descriptors[first];
    }
  }
  ASSERT_GT(lines, 0) << trace;
  for (const char* name : {"SIGPIPE", "SIGXFSZ", "SIGFPE", "SIGHUP", "SIGINT", "SIGTERM"}) {
    EXPECT_EQ(signals[name], 1) << name << "\n" << trace;
  }
  EXPECT_EQ(signals.size(), 6u) << trace;
  for (const auto& [descriptor, count] : descriptors) {
    EXPECT_EQ(count, 1) << "descriptor " << descriptor << "\n" << trace;
  }
  EXPECT_GE(descriptors.size(), 3u) << trace;  // 0, 1 and the measurement file at least
}

TEST(Process, StackTooSmallEndsWithStackOverflowAndStatus255) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{32 * 1024, 32 * 1024};
    setrlimit(RLIMIT_STACK, &limit);
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(nothing, 1);
    dup2(err[1], 2);
    execl(NOISEFIT_EXE, NOISEFIT_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  const std::string text = drain(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(text, "\r\nStack overflow\r\n");
}

}  // namespace
}  // namespace nf::testing
