// noisefit: noise parameters of a microwave device from four noise-figure
// measurements, in an interactive dialogue on the console.
#include <csignal>
#include <cstring>

#include "dialogue/driver.h"
#include "noisefit_version.h"
#include "services/run.h"
#include "textio/posix_platform.h"
#include "textio/units.h"

namespace {

constexpr char kUsage[] =
    "usage: noisefit [FILE...]\n"
    "\n"
    "Fits the noise parameters of a microwave amplifier or transistor (minimum\n"
    "noise figure NFopt, optimum source reflection coefficient GAopt, gradient r)\n"
    "to four noise-figure measurements, then answers constant-noise-circle\n"
    "requests and the noise figure at any source reflection coefficient.\n"
    "\n"
    "The dialogue asks for the measurement file's name; a blank answer takes the\n"
    "next name given on the command line. The file holds four measurements of\n"
    "three numbers each: magnitude and angle (degrees) of the source reflection\n"
    "coefficient, and the noise figure in dB. End the session with end of input\n"
    "(Ctrl-D, or Ctrl-Z at the start of a line).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

constexpr char kVersion[] = "noisefit " NOISEFIT_VERSION "\n";

void print(nf::Platform& platform, const char* text) {
  (void)platform.write(1, text, static_cast<int>(std::strlen(text)));
}

}  // namespace

int main(int argc, char** argv) {
  nf::PosixPlatform platform(argc, argv);
  nf::use_platform(&platform);
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    print(platform, kUsage);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    print(platform, kVersion);
    return 0;
  }
  // A write to a closed pipe fails as a write error instead of ending the
  // process by a signal.
  std::signal(SIGPIPE, SIG_IGN);

  nf::RunFrame frame;
  frame.start_io = nf::start_io;
  frame.dialogue = nf::run_dialogue;
  frame.terminate = nf::close_all_units;
  frame.whole_process = true;
  return nf::start_run(frame);
}
