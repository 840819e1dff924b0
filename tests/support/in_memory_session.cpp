#include "support/in_memory_session.h"

#include "dialogue/driver.h"
#include "services/run.h"
#include "textio/units.h"

namespace nf::testing {

SessionResult run_session(MemoryPlatform& platform) {
  Platform& previous = current_platform();
  use_platform(&platform);
  RunFrame frame;
  frame.start_io = start_io;
  frame.dialogue = run_dialogue;
  frame.terminate = close_all_units;
  SessionResult result;
  result.exit_status = start_run(frame);
  result.out = platform.output(1);
  use_platform(&previous);
  return result;
}

SessionResult run_session(const std::string& input, const std::string& file_name,
                          const std::string& file_bytes, const std::string& command_tail) {
  MemoryPlatform platform;
  platform.set_input(input);
  if (!file_name.empty()) platform.add_file(file_name, file_bytes);
  platform.set_command_tail(command_tail);
  return run_session(platform);
}

}  // namespace nf::testing
