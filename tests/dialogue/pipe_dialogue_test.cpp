// The dialogue driven through pipes, as a program driving it would: with
// standard output a pipe the output is gathered, yet every prompt arrives
// before noisefit waits for its answer. And the ends of a run by a signal
// write what is pending before the process ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "services/run.h"
#include "support/child_process.h"

namespace nf::testing {
namespace {

using clock = std::chrono::steady_clock;

// Reads from fd until text has arrived (true) or the time is up (false).
bool read_until(int fd, std::string& seen, const std::string& text, double seconds) {
  const auto deadline = clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (seen.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return false;
    pollfd wanted{fd, POLLIN, 0};
    if (::poll(&wanted, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The program's answer to each prompt is sent only once the prompt has been
// read: a prompt left in a block would leave both sides waiting, and the
// timeout fails the test instead of hanging it.
TEST(PipeDialogue, EveryPromptArrivesBeforeTheProgramWaits) {
  TempDir dir;
  dir.write_file("meas.dat",
                 "0.000 0.00 2.05\r\n0.300 0.00 1.92\r\n0.300 90.00 1.92\r\n0.500 180.00 2.93\r\n");
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(NOISEFIT_EXE, NOISEFIT_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  struct Step {
    const char* prompt;
    const char* answer;
  };
  std::vector<Step> steps = {{"enter file name : _", "meas.dat\n"},
                             {"enter meas. Nfopt(db)=_ ", "1.74\n"},
                             {"enter meas. GAopt (Mag,Ang)=_", "0.537 45.0\n"}};
  for (int i = 0; i < 40; ++i) {
    if (i % 3 == 2) {
      steps.push_back({"(db)=_", "1.50\n"});
      steps.push_back({"enter arbitrary Gamma mag,ang = _", "0.3 -60\n"});
    } else {
      steps.push_back({"(db)=_", i % 2 == 0 ? "2.00\n" : "2.74\n"});
    }
  }
  std::string seen;
  std::size_t from = 0;
  for (const Step& step : steps) {
    std::string fresh = seen.substr(from);
    const bool arrived = read_until(out[0], fresh, step.prompt, 10);
    seen = seen.substr(0, from) + fresh;
    ASSERT_TRUE(arrived) << "no prompt \"" << step.prompt << "\" after " << escaped(seen);
    from = seen.size();
    const std::string answer = step.answer;
    ASSERT_EQ(::write(in[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  }
  ::close(in[1]);
  std::string rest;
  (void)read_until(out[0], rest, "\x01never", 10);  // to the end of the output
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(rest.find("\r\n"), std::string::npos) << "the end of the run is missing";
}

// A program of one run that gathers output on standard output (a pipe) and
// then ends by a signal, in a child process. The child ends with status 3
// when nothing was pending before the signal (the test would prove nothing).
struct SignalledRun {
  std::string out;
  std::string err;
  int exit_status = -1;
  int signal = 0;
};

SignalledRun run_until_signal(int number) {
  int out[2], err[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::signal(SIGTERM, SIG_DFL);
    PosixPlatform platform;
    RunFrame frame(platform);
    struct Program final : RunProgram {
      RunFrame* frame = nullptr;
      int number = 0;
      void start_io() override {}
      void run() override {
        (void)frame->platform.write(1, " pending record", 15);
        (void)frame->platform.write(1, " and another", 12);
        if (frame->output.pending() != 27) ::_exit(3);
        std::raise(number);
        ::_exit(4);  // the signal ends the run before this
      }
      void terminate() override { (void)frame->platform.write(1, "\r\n", 2); }
    } program;
    program.frame = &frame;
    program.number = number;
    ::_exit(start_run(frame, program, true));
  }
  ::close(out[1]);
  ::close(err[1]);
  SignalledRun result;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    result.out.append(buffer, static_cast<std::size_t>(n));
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The divide fault writes the pending output, then its message, then runs
// the termination list, and ends with status 255.
TEST(PipeDialogue, DivideFaultWritesThePendingOutputFirst) {
  const SignalledRun run = run_until_signal(SIGFPE);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, " pending record and another\r\n");
  EXPECT_EQ(run.err, "\r\nDivide error\r\n");
}

// A termination signal still ends the process by its default action, after
// the pending output is written.
TEST(PipeDialogue, TerminationSignalWritesThePendingOutputFirst) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    const SignalledRun run = run_until_signal(number);
    EXPECT_EQ(run.exit_status, -1) << number;
    EXPECT_EQ(run.signal, number);
    EXPECT_EQ(run.out, " pending record and another");
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace nf::testing
