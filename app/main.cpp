// noisefit: noise parameters of a microwave device from four noise-figure
// measurements, in an interactive dialogue on the console.
#include <csignal>
#include <cstring>
#include <string>

#include "dialogue/driver.h"
#include "noisefit_version.h"
#include "platform/posix_platform.h"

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

// Writes a text on standard output. When it cannot be written whole, one
// line on standard error says why and the status is 1.
int print(const char* text) {
  const std::size_t length = std::strlen(text);
  const nf::WriteAllResult result = nf::write_all(1, text, length);
  if (result.written == length) return 0;
  const std::string reason =
      result.error != 0 ? std::strerror(result.error) : "the output took no more bytes";
  const std::string line = "noisefit: write error: " + reason + "\n";
  (void)nf::write_all(2, line.data(), line.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed pipe fails as a write error instead of ending the
  // process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // The file-size limit fails a write (EFBIG) like any other write error.
  nf::ignore_if_default(SIGXFSZ);
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return print(kUsage);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) return print(kVersion);

  nf::PosixPlatform platform(argc, argv);
  return nf::run_noisefit(platform, true);
}
