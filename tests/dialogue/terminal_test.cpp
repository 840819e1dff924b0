// noisefit in a real terminal (tmux): the prompt is on the screen with the
// cursor right behind "_" before anything is typed, the terminal echoes the
// answer, and the dialogue reaches the screen even when standard output is
// redirected to a file, which then receives the failure report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/optional_tools.h"

namespace nf::testing {
namespace {

std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool have_tmux() {
  return system("command -v tmux >/dev/null 2>&1") == 0;
}

class TerminalSession {
 public:
  explicit TerminalSession(const std::string& dir, const std::string& command)
      : socket_("noisefit-test-" + std::to_string(getpid())) {
    run("new-session -d -x 100 -y 40 -c '" + dir + "' \"" + command + "; sleep 30\"");
  }
  ~TerminalSession() { run("kill-server"); }
  std::string tmux(const std::string& args) const {
    return shell_output("tmux -L " + socket_ + " " + args + " 2>/dev/null");
  }
  void run(const std::string& args) const { (void)tmux(args); }
  std::string screen() const { return tmux("capture-pane -p"); }
  std::string cursor() const { return tmux("display -p '#{cursor_x},#{cursor_y}'"); }
  // Waits until the screen shows the text.
  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void type(const std::string& keys) const { run("send-keys -l '" + keys + "'"); }
  void enter() const { run("send-keys Enter"); }

 private:
  std::string socket_;
};

const char kMeasurements[] =
    "0.000 0.00 2.05\r\n0.300 0.00 1.92\r\n0.300 90.00 1.92\r\n0.500 180.00 2.93\r\n";

TEST(Terminal, PromptWaitsWithCursorBehindUnderscoreAndAnswerIsEchoed) {
  NF_NEEDS_TOOL(have_tmux(), "tmux is not installed");
  TempDir dir;
  dir.write_file("meas.dat", kMeasurements);
  TerminalSession term(dir.path(), NOISEFIT_EXE);

  ASSERT_TRUE(term.wait_for(" enter file name : _")) << term.screen();
  // Lines 0 and 1 are empty, the banner is line 2, the prompt line 7.
  const std::string prompt = " enter file name : _";
  EXPECT_EQ(term.cursor(), std::to_string(prompt.size()) + ",7\n") << term.screen();

  term.type("meas.dat");
  ASSERT_TRUE(term.wait_for("enter file name : _meas.dat")) << term.screen();
  term.enter();
  // capture-pane drops trailing blanks, so the prompt is matched without its own.
  ASSERT_TRUE(term.wait_for(" enter meas. Nfopt(db)=_")) << term.screen();
  const std::string screen = term.screen();
  // The terminal's echo of Enter and the next record's own line advance leave
  // an empty line between the answered prompt and the table.
  EXPECT_NE(screen.find("enter file name : _meas.dat\n\n    mag     ang       Nfdb"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" gradient r=     .197  -  optimum NFopt=  1.74"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("    G=      .537m     45.000a"), std::string::npos) << screen;
}

TEST(Terminal, DialogueReachesScreenWhenStandardOutputIsRedirected) {
  NF_NEEDS_TOOL(have_tmux(), "tmux is not installed");
  TempDir dir;
  dir.write_file("meas.dat", kMeasurements);
  TerminalSession term(dir.path(), std::string(NOISEFIT_EXE) + " > out.txt");

  ASSERT_TRUE(term.wait_for(" enter file name : _")) << term.screen();
  term.type("missing.dat");
  term.enter();
  // The report goes to standard output, the file; the screen keeps the dialogue.
  for (int i = 0; i < 100 && read_file(dir.path() + "/out.txt").find("PC =") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string out = read_file(dir.path() + "/out.txt");
  EXPECT_NE(out.find("\r\n? Error: File not found error in file missing.dat\r\n"
                     "  Error Code 1032, Status  000A\r\n"),
            std::string::npos)
      << escaped(out);
  EXPECT_EQ(out.find("enter file name"), std::string::npos) << escaped(out);
  EXPECT_NE(term.screen().find("noise parameters from four Nf measurements"), std::string::npos);
}

}  // namespace
}  // namespace nf::testing
