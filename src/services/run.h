// Start and end of a run: the frame around every run and the part of the
// run's state it owns.
//
// A run is started by start_run with its frame and the program to run. The
// program (the layer above) brings up its I/O, runs, and gives the
// termination list (closing every unit). A failure raised while the program
// runs ends here: its location gets the step and the request from the
// frame's context, the report is written, and the termination sequence runs
// exactly once. In a run that owns the process a failure (the end of the
// session among them) does so where it is raised and ends the process, with
// no stack to unwind (end_owning_run); in any other run it is caught here.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/batched_output.h"
#include "platform/platform.h"
#include "services/failure.h"

namespace nf {

// What a run runs, given by the layer above the services.
class RunProgram {
 public:
  virtual void start_io() = 0;   // initialise the I/O layer (its console connections)
  virtual void run() = 0;        // the program itself
  virtual void terminate() = 0;  // the termination list: closing every unit

 protected:
  ~RunProgram() = default;
};

// The data-area guard: a block of the run's own data that nothing writes. Its
// checksum is taken at start-up and compared at termination, to catch a
// stray write into it.
inline constexpr int kGuardSize = 53;

// The services' part of a run.
struct RunFrame {
  explicit RunFrame(Platform& below) : output(below), platform(output) {}
  RunFrame(const RunFrame&) = delete;
  RunFrame& operator=(const RunFrame&) = delete;

  // The platform the run was given, behind the run's gathered output: the
  // standard output's pieces are written in blocks when it is no terminal.
  BatchedOutput output;
  Platform& platform;  // every handle service of the run (through output)
  RunContext context;  // the dialogue's step and request, for the location line
  volatile unsigned char guard_area[kGuardSize] = {};
  std::uint32_t guard_checksum = 0;
  RunProgram* program = nullptr;
  bool terminated = false;
  bool reported = false;
  int ending_status = 0;  // the status end_run was given, while the termination list runs
  bool divide_handler_installed = false;
  struct sigaction saved_divide_handler {};
  // The end signals (hangup, interrupt, termination) whose default action
  // the run took over to write its pending output first.
  unsigned end_signals_taken = 0;
  struct sigaction saved_end_handlers[3] = {};
};

// Runs the start-up sequence, the program and the termination sequence, and
// returns the exit status the process ends with. With whole_process the run
// owns the process: it checks the stack and installs the divide-fault
// handler (one run at a time).
int start_run(RunFrame& frame, RunProgram& program, bool whole_process);

// The termination sequence (runs the termination list at most once per run);
// returns the status to end the process with. Writes every pending byte.
// (A failure in a run that owns the process ends it without returning
// here: end_owning_run.)
int end_run(RunFrame& frame, int status);

}  // namespace nf
