// A whole run of the program in this process, over a platform in memory.
#pragma once

#include <string>

#include "support/memory_platform.h"
#include "support/transcript_case.h"

namespace nf::testing {

struct SessionResult {
  std::string out;  // everything written to standard output (and the console)
  int exit_status = -1;
};

// A whole run of the dialogue on the given platform (run_noisefit).
SessionResult run_session(MemoryPlatform& platform);

// The same with standard input, one measurement file and a command tail.
SessionResult run_session(const std::string& input, const std::string& file_name,
                          const std::string& file_bytes, const std::string& command_tail = "");

// The session of a transcript case: its files, standard input and command
// line over a fresh platform in memory.
SessionResult run_case_in_memory(const TranscriptCase& c, MemoryPlatform& platform);

}  // namespace nf::testing
