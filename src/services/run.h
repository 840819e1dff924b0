// Start and end of a run.
#pragma once

namespace nf {

struct RunFrame {
  void (*start_io)() = nullptr;   // initialise the I/O layer (its console connections)
  void (*dialogue)() = nullptr;   // the program itself
  void (*terminate)() = nullptr;  // the termination list: closing every unit
  bool whole_process = false;     // install the divide-fault handler
};

// Runs the start-up sequence, the dialogue and the termination sequence, and
// returns the exit status the process ends with. A failure raised by the
// dialogue is reported here, once.
int start_run(const RunFrame& frame);

// The termination sequence (runs the termination list at most once per run);
// returns the status to end the process with.
int end_run(int status);

}  // namespace nf
