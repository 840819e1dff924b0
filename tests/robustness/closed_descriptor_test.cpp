// A run started with one of the standard descriptors 0, 1 or 2 closed, at a
// terminal, whose measurement file makes it fail: the file the program opened
// must come out byte for byte as it was. (Were the file to take the closed
// descriptor, the failure report written to standard output would land in
// it.)
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 200 measurement lines, the second of which is no number: the run fails
// with "Data format" while the file is open.
std::string measurement_file() {
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes += i == 1 ? "XYZ\r\n" : "0." + std::to_string(100 + i) + " 30.0 1.20\r\n";
  }
  return bytes;
}

struct TerminalRun {
  std::string screen;
  int status = -1;
};

// noisefit on a new pseudo-terminal with descriptor closed_descriptor closed,
// the file named on the command line and an empty answer typed at the name
// prompt (which takes the command-line name).
TerminalRun run_at_terminal(const fs::path& folder, int closed_descriptor) {
  TerminalRun result;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::close(closed_descriptor);
    ::execl(NOISEFIT_EXE, NOISEFIT_EXE, "mid.dat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool answered = false;
  for (;;) {
    if (!answered && ::write(master, "\n", 1) == 1) answered = true;
    pollfd ready{master, POLLIN, 0};
    const int n = ::poll(&ready, 1, 200);
    if (n > 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the terminal's other side is gone
      result.screen.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      result.status = status;
      // Whatever is still on its way to the screen.
      char buffer[4096];
      pollfd rest{master, POLLIN, 0};
      while (::poll(&rest, 1, 50) > 0) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        result.screen.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(master);
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = status;
  ::close(master);
  return result;
}

class ClosedDescriptor : public ::testing::TestWithParam<int> {};

TEST_P(ClosedDescriptor, TheMeasurementFileIsLeftAsItWas) {
  const int closed = GetParam();
  const fs::path folder = fs::temp_directory_path() / ("nf-closed-" + std::to_string(::getpid()) +
                                                       "-" + std::to_string(closed));
  fs::create_directories(folder);
  const std::string bytes = measurement_file();
  { std::ofstream(folder / "mid.dat", std::ios::binary) << bytes; }

  const TerminalRun run = run_at_terminal(folder, closed);
  const std::string after = read_file(folder / "mid.dat");
  fs::remove_all(folder);

  ASSERT_TRUE(WIFEXITED(run.status)) << "the run did not end by itself; screen:\n" << run.screen;
  EXPECT_NE(WEXITSTATUS(run.status), 0) << run.screen;
  EXPECT_EQ(after.size(), bytes.size());
  EXPECT_TRUE(after == bytes) << "the measurement file was changed; it now begins:\n"
                              << after.substr(0, 400);
  if (closed == 0) {
    // Without standard input the name cannot be read: the run ends at the
    // prompt, before the file is opened.
    EXPECT_NE(run.screen.find("File system error in file con"), std::string::npos) << run.screen;
  } else if (closed == 2) {
    // Standard output is the terminal: the report of the bad value is shown.
    EXPECT_NE(run.screen.find("Data format error in file mid.dat"), std::string::npos)
        << run.screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptor, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           return "descriptor_" + std::to_string(param_info.param) + "_closed";
                         });

}  // namespace
