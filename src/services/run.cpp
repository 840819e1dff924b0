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

// The one run that owns the process: the run the divide-fault and end-signal
// handlers reach (a processor fault or a signal reaches no other state), and
// the run a failure ends without unwinding (end_owning_run).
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
  RunFrame* const frame = g_faulting_run;
  // What the signal did before the run took it (the default action unless
  // the run is giving it back, see take_end_signals).
  struct sigaction before {};
  before.sa_handler = SIG_DFL;
  for (int i = 0; frame != nullptr && i < 3; ++i) {
    if (kEndSignals[i] == number) before = frame->saved_end_handlers[i];
  }
  // A signal the process ignored stays ignored.
  if (before.sa_handler == SIG_IGN) return;
  if (frame != nullptr && before.sa_handler == SIG_DFL) frame->output.flush();
  // The action of before again; the signal is held until the handler
  // returns, and raised once more it then takes that action (the default
  // one ends the process).
  sigaction(number, &before, nullptr);
  std::raise(number);
}

// One sigaction per signal: the handler goes in, and a signal whose action
// was not the default (one the process was told to ignore, or handles
// otherwise) gets that action back at once. Should it arrive in between,
// on_end_signal does what that action would have done.
void take_end_signals(RunFrame& frame) {
  frame.end_signals_taken = 0;
  for (int i = 0; i < 3; ++i) {
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction& before = frame.saved_end_handlers[i];
    before = {};
    before.sa_handler = SIG_DFL;
    if (sigaction(kEndSignals[i], &action, &before) != 0) continue;
    if (before.sa_handler == SIG_DFL && (before.sa_flags & SA_SIGINFO) == 0) {
      frame.end_signals_taken |= 1u << i;
    } else {
      sigaction(kEndSignals[i], &before, nullptr);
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

// A failure while closing the units after a normal end is reported; after a
// report nothing more is. Returns the status the run ends with.
int termination_failed(RunFrame& frame, const RunFailure& failure, int status) {
  if (!frame.reported) {
    report(frame, failure);
    if (status == 0) status = failure.exit_status;
  }
  return status;
}

// The termination list, at most once per run.
int run_termination_list(RunFrame& frame, int status) {
  if (frame.terminated) return status;
  frame.terminated = true;
  if (frame.program == nullptr) return status;
  frame.ending_status = status;
  try {
    frame.program->terminate();
  } catch (const RunFailure& failure) {
    status = termination_failed(frame, failure, status);
  }
  return status;
}

// The termination sequence after the termination list: the guard check, the
// pending output, the signals given back (unless the process ends at once).
int finish_run(RunFrame& frame, int status, bool process_ends) {
  if (guard_checksum(frame) != frame.guard_checksum) {
    write_text(frame, 2, "Null pointer assignment\r\n", 25);
    if (status == 0) status = 254;
  }
  frame.output.flush();
  // Output gathered past the last write the program checked (a session read
  // from a file is written in blocks) that could not be written is a write
  // failure of the run, as a failed write per piece would have been.
  if (frame.output.lost_output() && status == 0) status = 1;
  if (process_ends) return status;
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

}  // namespace

void end_owning_run(const RunFailure& failure) {
  RunFrame* const frame = g_faulting_run;
  if (frame == nullptr || frame->program == nullptr) return;
  int status = 0;
  if (!frame->terminated) {
    // Raised while the program runs: what start_run does with a failure it
    // catches.
    report(*frame, failure);
    status = run_termination_list(*frame, status_of(*frame, failure));
  } else {
    // Raised by the termination list: what end_run does with one.
    status = termination_failed(*frame, failure, frame->ending_status);
  }
  status = finish_run(*frame, status, true);
  // The process ends here, so the platform leaves its handles as the
  // process's end finds them (the console input handed out is consumed).
  frame->output.settle();
  std::_Exit(status);
}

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
  return finish_run(frame, run_termination_list(frame, status), false);
}

}  // namespace nf
