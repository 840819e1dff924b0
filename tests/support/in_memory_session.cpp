/*
 * Each wrapper loads a platform with files, input and a command tail, then hands it to the first
 * run_session, which runs the program and collects its output and exit status.
 */
#include "support/in_memory_session.h"

#include "dialogue/driver.h"

namespace nf::testing {

SessionResult run_session(MemoryPlatform& platform) {
  SessionResult result;
  result.exit_status = run_noisefit(platform, false);
  // Console text on handle 0 is included only while console_is_terminal is false.
  result.out = platform.output(1);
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

SessionResult run_case_in_memory(const TranscriptCase& c, MemoryPlatform& platform) {
  for (const auto& [name, bytes] : c.files) platform.add_file(name, bytes);
  platform.set_input(c.input);
  std::string tail;
  // Words are joined unquoted, each after a space: "a" and "b" give " a b".
  for (const std::string& word : c.args) tail += " " + word;
  platform.set_command_tail(tail);
  return run_session(platform);
}

}  // namespace nf::testing
