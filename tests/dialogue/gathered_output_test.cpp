// The run's gathered output: with standard output no terminal, the record
// pieces reach the platform in blocks, yet every handle gets the same bytes
// in the same order relative to every read, open, close and seek; a terminal
// still gets one write per piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/driver.h"
#include "platform/batched_output.h"
#include "support/memory_platform.h"
#include "support/transcript_case.h"

namespace nf::testing {
namespace {

// A session of the worked example with many requests of both kinds.
TranscriptCase long_session(int requests) {
  TranscriptCase c = worked_example_start("long session");
  for (int i = 0; i < requests; ++i) {
    if (i % 3 == 2) {
      c.input += "1.50\n0.3 " + std::to_string(-170 + i % 340) + "\n";
    } else {
      c.input += std::to_string(1.8 + 0.01 * (i % 150)).substr(0, 4) + "\n";
    }
  }
  return c;
}

// A platform in front of the one in memory that logs every service in
// order: "w<handle>:<bytes>" for a write, "r<handle>" for a read, and so on.
// Consecutive writes on one handle are merged, so two logs are equal when
// every handle got the same bytes in the same order relative to everything
// else the run did.
class LoggingPlatform final : public Platform {
 public:
  explicit LoggingPlatform(MemoryPlatform& below) : below_(below) {}

  IoResult open_existing(const char* name, int name_length, Access access) override {
    log("open " + std::string(name, static_cast<std::size_t>(name_length)));
    return below_.open_existing(name, name_length, access);
  }
  IoResult read(Handle handle, char* buffer, int count) override {
    // Built by appending, here and in write: g++ 12 warns wrongly
    // (-Wrestrict) about "r" + std::to_string(handle).
    std::string event("r");
    event += std::to_string(handle);
    log(event);
    return below_.read(handle, buffer, count);
  }
  IoResult write(Handle handle, const char* buffer, int count) override {
    std::string head("w");
    head += std::to_string(handle);
    head += ':';
    if (count > 0 && !events.empty() && events.back().starts_with(head)) {
      events.back().append(buffer, static_cast<std::size_t>(count));
    } else {
      log(head + std::string(buffer, static_cast<std::size_t>(count > 0 ? count : 0)));
    }
    return below_.write(handle, buffer, count);
  }
  int close(Handle handle) override {
    log("close " + std::to_string(handle));
    return below_.close(handle);
  }
  IoResult seek_relative(Handle handle, std::int32_t offset) override {
    log("seek " + std::to_string(handle) + " " + std::to_string(offset));
    return below_.seek_relative(handle, offset);
  }
  int command_tail(char* buffer, int capacity) override {
    return below_.command_tail(buffer, capacity);
  }
  bool may_gather_writes(Handle handle) override { return below_.may_gather_writes(handle); }
  bool read_may_wait(Handle handle) override { return below_.read_may_wait(handle); }

  std::vector<std::string> events;

 private:
  void log(std::string event) { events.push_back(std::move(event)); }
  MemoryPlatform& below_;
};

struct Session {
  std::vector<std::string> events;
  std::vector<std::string> calls_on_1;  // write calls on standard output
  std::vector<std::string> calls_on_0;  // on the console, when it is a terminal
  std::string out;
  int status = -1;
};

Session run(const TranscriptCase& c, bool gather, bool terminal, bool input_in_hand = false) {
  MemoryPlatform memory;
  memory.gather_standard_output = gather;
  memory.console_is_terminal = terminal;
  memory.console_input_in_hand = input_in_hand;
  for (const auto& [name, bytes] : c.files) memory.add_file(name, bytes);
  memory.set_input(c.input);
  std::string tail;
  for (const std::string& word : c.args) tail += " " + word;
  memory.set_command_tail(tail);
  LoggingPlatform logged(memory);
  Session session;
  session.status = run_noisefit(logged, false);
  session.events = logged.events;
  session.calls_on_1 = memory.write_calls(1);
  session.calls_on_0 = memory.write_calls(0);
  session.out = memory.output(1) + memory.output(0);
  return session;
}

// The write calls gathered output needs for a log of one write per piece:
// each stretch of writes on handle 0 or 1 between two other services (a
// read, an open, a write on another handle...) in blocks of kBlock bytes.
int blocks_of(const std::vector<std::string>& events) {
  int calls = 0;
  for (const std::string& event : events) {
    if (!event.starts_with("w0:") && !event.starts_with("w1:")) continue;
    const std::size_t bytes = event.size() - 3;
    const std::size_t block = BatchedOutput::kBlock;
    calls += static_cast<int>((bytes + block - 1) / block);
  }
  return calls;
}

// Every transcript and a long session: gathered, the run makes the same
// services in the same order with the same bytes and the same status, and
// writes each stretch of output between two other services in 4 KiB blocks:
// one write per block and none more.
TEST(GatheredOutput, SameBytesInTheSameOrderInFewerWrites) {
  std::vector<TranscriptCase> cases = all_transcript_cases();
  cases.push_back(long_session(3000));
  for (const TranscriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Session piecewise = run(c, false, false);
    const Session gathered = run(c, true, false);
    EXPECT_EQ(gathered.status, piecewise.status);
    EXPECT_EQ(gathered.out, piecewise.out);
    EXPECT_EQ(gathered.events, piecewise.events);
    EXPECT_EQ(static_cast<int>(gathered.calls_on_1.size()), blocks_of(piecewise.events));
  }
  // Without console reads in between, a long session's records leave in
  // blocks: far fewer writes than pieces.
  const TranscriptCase c = long_session(3000);
  const Session piecewise = run(c, false, false);
  const Session gathered = run(c, true, false);
  EXPECT_GT(piecewise.calls_on_1.size(), 3 * gathered.calls_on_1.size());
  for (std::size_t i = 0; i + 1 < gathered.calls_on_1.size(); ++i) {
    EXPECT_LE(gathered.calls_on_1[i].size(), static_cast<std::size_t>(BatchedOutput::kBlock));
  }
}

// Console input in hand (a session read from a regular file): nobody waits
// for a prompt, so the output leaves in full blocks across the console reads
// too, the same bytes with the same status: at most one write per 4 KiB and
// the few that an open, a close or a write on the other handle ends early.
TEST(GatheredOutput, InputInHandIsReadWithoutWritingFirst) {
  std::vector<TranscriptCase> cases = all_transcript_cases();
  cases.push_back(long_session(3000));
  for (const TranscriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Session piecewise = run(c, false, false);
    const Session gathered = run(c, true, false, true);
    EXPECT_EQ(gathered.status, piecewise.status);
    EXPECT_EQ(gathered.out, piecewise.out);
    const std::size_t blocks =
        (piecewise.out.size() + BatchedOutput::kBlock - 1) / BatchedOutput::kBlock;
    EXPECT_LE(gathered.calls_on_1.size(), blocks + 10) << piecewise.out.size() << " bytes";
  }
  // Without input in hand every console read still writes what is pending.
  const Session waiting = run(long_session(3000), true, false);
  const Session in_hand = run(long_session(3000), true, false, true);
  EXPECT_GT(waiting.calls_on_1.size(), 10 * in_hand.calls_on_1.size());
}

// A console that is a terminal gets one write per piece, as without
// gathering, while standard output (handle 1) may still be gathered.
TEST(GatheredOutput, TerminalStillGetsOneWritePerPiece) {
  for (const TranscriptCase& c : {long_session(30), all_transcript_cases().front()}) {
    SCOPED_TRACE(c.name);
    const Session piecewise = run(c, false, true);
    const Session gathered = run(c, true, true);
    ASSERT_FALSE(piecewise.calls_on_0.empty());
    EXPECT_EQ(gathered.calls_on_0, piecewise.calls_on_0);
    EXPECT_EQ(gathered.events, piecewise.events);
  }
}

// A block that cannot be written: its error reaches the run at the next
// write on the handle, and the handle is written at once from then on.
TEST(GatheredOutput, FailedBlockIsReportedByTheNextWrite) {
  MemoryPlatform memory;
  memory.gather_standard_output = true;
  BatchedOutput output(memory);
  EXPECT_EQ(output.write(1, "abc", 3).value, 3);
  EXPECT_EQ(output.pending(), 3);
  memory.fail_writes(1, 31);
  char byte = 0;
  (void)output.read(0, &byte, 1);  // the read writes the pending bytes first
  EXPECT_EQ(output.pending(), 0);
  EXPECT_EQ(output.write(1, "d", 1).error, 31);
  EXPECT_EQ(output.write(1, "e", 1).error, 31);  // written at once, failing again
  EXPECT_EQ(output.pending(), 0);
}

}  // namespace
}  // namespace nf::testing
