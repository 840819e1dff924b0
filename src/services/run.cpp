// The frame around every run: start-up checks, the program, the failure
// report and the termination sequence, which runs exactly once.
#include "services/run.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "services/failure.h"

namespace nf {
namespace {

// The smallest stack the program runs in (its data area held 64 KB).
constexpr rlim_t kMinimumStack = 64 * 1024;

// The run the divide-fault handler ends: the one run that owns the process.
// A processor fault reaches no other state.
RunFrame* g_faulting_run = nullptr;

std::uint32_t guard_checksum(const RunFrame& frame) {
  std::uint32_t sum = 0;
  for (int i = 0; i < kGuardSize; ++i) sum = sum * 31u + frame.guard_area[i];
  return sum;
}

void write_text(RunFrame& frame, Handle handle, const char* text, int length) {
  (void)frame.platform.write(handle, text, length);
}

[[noreturn]] void on_divide_fault(int) {
  RunFrame& frame = *g_faulting_run;
  frame.output.flush();
  write_text(frame, 2, "\r\nDivide error\r\n", 16);
  std::_Exit(end_run(frame, 255));
}

// The signals that end the process by their default action; the run writes
// its pending output before that action ends it.
constexpr int kEndSignals[3] = {SIGHUP, SIGINT, SIGTERM};

void on_end_signal(int number) {
  if (g_faulting_run != nullptr) g_faulting_run->output.flush();
  // The default action again; the signal is held until the handler returns,
  // and raised once more it then ends the process.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  std::raise(number);
}

void take_end_signals(RunFrame& frame) {
  frame.end_signals_taken = 0;
  for (int i = 0; i < 3; ++i) {
    struct sigaction current {};
    // A signal the process was told to ignore (or handles otherwise) is left so.
    if (sigaction(kEndSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    if (sigaction(kEndSignals[i], &action, &frame.saved_end_handlers[i]) == 0) {
      frame.end_signals_taken |= 1u << i;
    }
  }
}

void give_back_end_signals(RunFrame& frame) {
  for (int i = 0; i < 3; ++i) {
    if ((frame.end_signals_taken & (1u << i)) != 0) {
      sigaction(kEndSignals[i], &frame.saved_end_handlers[i], nullptr);
    }
  }
  frame.end_signals_taken = 0;
}

bool stack_fits() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return true;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kMinimumStack;
}

void report(RunFrame& frame, RunFailure failure) {
  frame.reported = true;
  locate_failure(failure, frame.context);
  write_failure_report(frame.platform, failure);
}

// The status a failure that stopped the program ends the run with.
int status_of(const RunFrame& frame, const RunFailure& failure) {
  if (failure.code == FailureCode::end_of_file && frame.context.end_of_data_ends_session) return 0;
  return failure.exit_status;
}

}  // namespace

int start_run(RunFrame& frame, RunProgram& program, bool whole_process) {
  frame.program = &program;
  frame.context = RunContext{};
  frame.terminated = false;
  frame.reported = false;
  if (whole_process) {
    g_faulting_run = &frame;
    if (!stack_fits()) {
      write_text(frame, 2, "\r\nStack overflow\r\n", 18);
      return end_run(frame, 255);
    }
    struct sigaction action {};
    action.sa_handler = on_divide_fault;
    sigemptyset(&action.sa_mask);
    frame.divide_handler_installed = sigaction(SIGFPE, &action, &frame.saved_divide_handler) == 0;
    take_end_signals(frame);
  }
  frame.guard_checksum = guard_checksum(frame);
  int status = 0;
  try {
    program.start_io();
    program.run();
  } catch (const RunFailure& failure) {
    report(frame, failure);
    status = status_of(frame, failure);
  }
  return end_run(frame, status);
}

int end_run(RunFrame& frame, int status) {
  if (!frame.terminated) {
    frame.terminated = true;
    if (frame.program != nullptr) {
      try {
        frame.program->terminate();
      } catch (const RunFailure& failure) {
        // A failure while closing the units after a normal end is reported;
        // after a report nothing more is.
        if (!frame.reported) {
          report(frame, failure);
          if (status == 0) status = failure.exit_status;
        }
      }
    }
  }
  if (guard_checksum(frame) != frame.guard_checksum) {
    write_text(frame, 2, "Null pointer assignment\r\n", 25);
    if (status == 0) status = 254;
  }
  frame.output.flush();
  // Output gathered past the last write the program checked (a session read
  // from a file is written in blocks) that could not be written is a write
  // failure of the run, as a failed write per piece would have been.
  if (frame.output.lost_output() && status == 0) status = 1;
  if (frame.divide_handler_installed) {
    sigaction(SIGFPE, &frame.saved_divide_handler, nullptr);
    frame.divide_handler_installed = false;
  }
  if (g_faulting_run == &frame) {
    give_back_end_signals(frame);
    g_faulting_run = nullptr;
  }
  return status;
}

}  // namespace nf
