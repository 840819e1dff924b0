// The frame around every run: start-up checks, the dialogue, the failure
// report and the termination sequence, which runs exactly once.
#include "services/run.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "services/failure.h"
#include "textio/platform.h"

namespace nf {
namespace {

// The smallest stack the program runs in (its data area held 64 KB).
constexpr rlim_t kMinimumStack = 64 * 1024;

// The data-area guard: a block of the run's own data that nothing writes. Its
// checksum is taken at start-up and compared at termination, to catch a
// stray write into it.
constexpr int kGuardSize = 53;
volatile unsigned char g_guard_area[kGuardSize];

struct RunState {
  RunFrame frame;
  bool terminated = false;
  bool reported = false;
  std::uint32_t guard_checksum = 0;
  bool divide_handler_installed = false;
  struct sigaction saved_divide_handler {};
};

RunState g_run;

std::uint32_t guard_checksum() {
  std::uint32_t sum = 0;
  for (int i = 0; i < kGuardSize; ++i) sum = sum * 31u + g_guard_area[i];
  return sum;
}

void write_text(Handle handle, const char* text, int length) {
  (void)current_platform().write(handle, text, length);
}

[[noreturn]] void on_divide_fault(int) {
  write_text(2, "\r\nDivide error\r\n", 16);
  std::_Exit(end_run(255));
}

bool stack_fits() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return true;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kMinimumStack;
}

}  // namespace

int start_run(const RunFrame& frame) {
  g_run = RunState{};
  g_run.frame = frame;
  run_context() = RunContext{};
  if (frame.whole_process) {
    if (!stack_fits()) {
      write_text(2, "\r\nStack overflow\r\n", 18);
      return end_run(255);
    }
    struct sigaction action {};
    action.sa_handler = on_divide_fault;
    sigemptyset(&action.sa_mask);
    g_run.divide_handler_installed = sigaction(SIGFPE, &action, &g_run.saved_divide_handler) == 0;
  }
  g_run.guard_checksum = guard_checksum();
  int status = 0;
  try {
    if (frame.start_io != nullptr) frame.start_io();
    if (frame.dialogue != nullptr) frame.dialogue();
  } catch (const RunFailure& failure) {
    g_run.reported = true;
    write_failure_report(failure);
    status = failure.exit_status;
  }
  return end_run(status);
}

int end_run(int status) {
  if (!g_run.terminated) {
    g_run.terminated = true;
    if (g_run.frame.terminate != nullptr) {
      try {
        g_run.frame.terminate();
      } catch (const RunFailure& failure) {
        // A failure while closing the units after a normal end is reported;
        // after a report nothing more is.
        if (!g_run.reported) {
          g_run.reported = true;
          write_failure_report(failure);
          if (status == 0) status = failure.exit_status;
        }
      }
    }
  }
  if (guard_checksum() != g_run.guard_checksum) {
    write_text(2, "Null pointer assignment\r\n", 25);
    if (status == 0) status = 254;
  }
  if (g_run.divide_handler_installed) {
    sigaction(SIGFPE, &g_run.saved_divide_handler, nullptr);
    g_run.divide_handler_installed = false;
  }
  return status;
}

}  // namespace nf
