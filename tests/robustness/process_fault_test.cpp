// Faults of the process around the program: standard output closed, full or
// without a reader, standard input closed, and the signals a terminal or a
// user sends (SIGHUP, SIGINT). The program must end by its own status or by
// the signal's default action, never by a crash, without a word on standard
// error and without touching a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

using nf::testing::escaped;

const std::string kMeasurements =
    "0.000 0.00 2.05\r\n0.300 0.00 1.92\r\n0.300 90.00 1.92\r\n0.500 180.00 2.93\r\n";

// How a descriptor of the child is set up.
enum class Stream { pipe, closed, given };

// The program as a child process whose standard descriptors are pipes the
// test holds, closed, or a descriptor the test gives.
class Child {
 public:
  Child(const std::string& dir, Stream in, Stream out, int given_out = -1) {
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (in == Stream::pipe) {
      EXPECT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
    }
    if (out == Stream::pipe) {
      EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
    }
    EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // dup2 clears close-on-exec on the copies; everything else closes.
      if (in == Stream::pipe) ::dup2(in_pipe[0], 0);
      if (out == Stream::pipe) ::dup2(out_pipe[1], 1);
      if (out == Stream::given) ::dup2(given_out, 1);
      ::dup2(err_pipe[1], 2);
      if (in == Stream::closed) ::close(0);
      if (out == Stream::closed) ::close(1);
      ::signal(SIGPIPE, SIG_DFL);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const char* argv[] = {NOISEFIT_EXE, nullptr};
      ::execv(NOISEFIT_EXE, const_cast<char* const*>(argv));
      ::_exit(127);
    }
    for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    for (int fd : {out_, err_}) {
      if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void type(const std::string& bytes) {
    ASSERT_GE(in_, 0);
    ASSERT_EQ(::write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The same for a child that may end before it reads (its first write
  // fails): a pipe without a reader is then no failure of the test.
  void offer(const std::string& bytes) {
    ASSERT_GE(in_, 0);
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const ssize_t wrote = ::write(in_, bytes.data(), bytes.size());
    const int error = errno;
    ::signal(SIGPIPE, previous);
    if (wrote < 0) {
      ASSERT_EQ(error, EPIPE);
    } else {
      ASSERT_EQ(wrote, static_cast<ssize_t>(bytes.size()));
    }
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Collects output until it holds text; false after the timeout.
  bool wait_for_output(const std::string& text, double seconds = 10) {
    const auto deadline =
        clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (out_text.find(text) == std::string::npos) {
      if (clock::now() > deadline) return false;
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void signal(int number) { ::kill(pid_, number); }
  // Waits for the end: the exit status, or -1 with the signal in ended_by.
  int wait_end(double seconds = 10) {
    const auto deadline =
        clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    int status = 0;
    for (;;) {
      drain();
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ended_ = true;
    drain();
    if (WIFSIGNALED(status)) {
      ended_by = WTERMSIG(status);
      return -1;
    }
    return WEXITSTATUS(status);
  }

  std::string out_text;
  std::string err_text;
  int ended_by = 0;

 private:
  using clock = std::chrono::steady_clock;
  void drain() {
    char buffer[4096];
    for (;;) {
      bool any = false;
      for (auto [fd, sink] : {std::pair{out_, &out_text}, std::pair{err_, &err_text}}) {
        if (fd < 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          sink->append(buffer, static_cast<std::size_t>(n));
          any = true;
        }
      }
      if (!any) return;
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool ended_ = false;
};

class ProcessFault : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write_file("m.dat", kMeasurements);
    before_ = dir_.entries();
  }
  void TearDown() override {
    EXPECT_EQ(dir_.entries(), before_) << "a file was left behind";
    EXPECT_EQ(nf::testing::read_file(dir_.path() + "/m.dat"), kMeasurements);
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  nf::testing::TempDir dir_;
  std::vector<std::string> before_;
};

// Standard output closed: the first record fails ("File system", bad
// handle), the report's pieces are dropped, the run ends with status 1.
TEST_F(ProcessFault, StandardOutputClosed) {
  Child child(dir(), Stream::pipe, Stream::closed);
  child.offer("m.dat\n1.74\n0.537 45\n2.00\n");
  child.close_input();
  EXPECT_EQ(child.wait_end(), 1);
  EXPECT_EQ(child.ended_by, 0);
  EXPECT_EQ(child.err_text, "");
}

// A full pipe that does not wait (O_NONBLOCK): every write fails at once;
// the run neither blocks nor crashes, and nothing of it reaches the pipe.
TEST_F(ProcessFault, FullPipeOnStandardOutput) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  while (::write(p[1], filler.data(), filler.size()) > 0) filled += filler.size();
  ASSERT_EQ(errno, EAGAIN);
  {
    Child child(dir(), Stream::pipe, Stream::given, p[1]);
    child.offer("m.dat\n1.74\n0.537 45\n2.00\n");
    child.close_input();
    EXPECT_EQ(child.wait_end(), 1);
    EXPECT_EQ(child.ended_by, 0);
    EXPECT_EQ(child.err_text, "");
  }
  ::close(p[1]);
  std::string drained;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(p[0], buffer, sizeof buffer)) > 0)
    drained.append(buffer, static_cast<std::size_t>(n));
  ::close(p[0]);
  EXPECT_EQ(drained.size(), filled);
  EXPECT_EQ(drained.find_first_not_of('f'), std::string::npos) << "program output got through";
}

// Standard output without a reader: SIGPIPE is ignored, so the write fails
// with a platform error and the run ends by its status, not by the signal.
TEST_F(ProcessFault, SigpipeOnStandardOutputGivesNoCrash) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ::close(p[0]);
  Child child(dir(), Stream::pipe, Stream::given, p[1]);
  ::close(p[1]);
  child.offer("m.dat\n1.74\n0.537 45\n2.00\n");
  child.close_input();
  EXPECT_EQ(child.wait_end(), 1);
  EXPECT_EQ(child.ended_by, 0) << "ended by signal " << child.ended_by;
  EXPECT_EQ(child.err_text, "");
}

// Standard input closed: the name cannot be read ("File system" error 6 on
// the console), and the report is written in full.
TEST_F(ProcessFault, StandardInputClosed) {
  Child child(dir(), Stream::closed, Stream::pipe);
  EXPECT_EQ(child.wait_end(), 1);
  EXPECT_EQ(child.err_text, "");
  const std::string report =
      " enter file name : _\r\n? Error: File system error in file con\r\n"
      "  Error Code 1036, Status  0004\r\nPC =";
  EXPECT_NE(child.out_text.find(report), std::string::npos) << escaped(child.out_text);
  EXPECT_EQ(child.out_text.substr(child.out_text.size() - 6), "\r\n\r\n\r\n");
}

struct SignalCase {
  const char* what;
  int number;
};

class SignalAtPrompt : public ProcessFault, public ::testing::WithParamInterface<SignalCase> {};

// SIGHUP (the terminal went away) and SIGINT (Ctrl-C) end a run waiting at a
// prompt by the signal's default action: no report, nothing on standard
// error.
TEST_P(SignalAtPrompt, EndsQuietlyByTheSignal) {
  Child child(dir(), Stream::pipe, Stream::pipe);
  child.type("m.dat\n");
  ASSERT_TRUE(child.wait_for_output(" enter meas. Nfopt(db)=_ ")) << escaped(child.out_text);
  child.signal(GetParam().number);
  EXPECT_EQ(child.wait_end(), -1);
  EXPECT_EQ(child.ended_by, GetParam().number);
  EXPECT_EQ(child.err_text, "");
  EXPECT_EQ(child.out_text.find("? Error"), std::string::npos) << escaped(child.out_text);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtPrompt,
                         ::testing::Values(SignalCase{"SIGHUP", SIGHUP},
                                           SignalCase{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           return std::string(param.param.what);
                         });

}  // namespace
