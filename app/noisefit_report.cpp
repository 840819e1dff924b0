// noisefit-report: the noise parameters of a device fitted to four or more
// noise-figure measurements, reported as a table, JSON, a Touchstone noise
// line or block, and a Smith chart.
#include <csignal>

#include "platform/posix_platform.h"
#include "report/command/cli.h"

int main(int argc, char** argv) {
  // A write to a closed pipe fails as a write error instead of ending the
  // process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // The file-size limit fails a write (EFBIG) like any other write error.
  nf::ignore_if_default(SIGXFSZ);
  return nf::report::run_report(argc, argv);
}
