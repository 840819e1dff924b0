// The connections of the I/O layer, shared by the statement machinery
// (units.cpp) and connecting by name (open_unit.cpp).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "services/failure.h"
#include "textio/direction.h"

namespace nf {
struct Run;
}

namespace nf::detail {

inline constexpr int kMaxConnections = 16;  // unit 0's two included
inline constexpr int kBlockSize = 512;
inline constexpr int kMaxStoredName = 128;  // longer names are kept in part for the report
inline constexpr int kRecordSize = 128;
inline constexpr int kNameLineLength = 80;

enum class Kind { file, device };

struct Connection {
  int unit = 0;
  char name[kMaxStoredName] = {};  // trailing blanks removed
  int name_length = 0;
  Kind kind = Kind::file;
  bool built_in = false;  // a device-table match: its handle is never closed
  Handle handle = -1;     // -1 while no handle is held
  Direction direction = Direction::read;
  bool at_line_start = true;
  bool eof_seen = false;
  bool eof_pending = false;  // a Ctrl-Z (or the end of the data) followed data on the line
  FailureClass failure_class = FailureClass::none;
  FailureCode failure_code = FailureCode::none;
  bool wrote_record = false;  // at least one record was written
  bool written = false;       // a WRITE statement ran on it (files: flush and cut at close)
  // Input line state.
  std::uint16_t line = 0;  // input lines begun, 1 = first
  bool line_begun = false;
  bool line_has_data = false;
  bool line_done = false;  // the line end was met: further characters are blanks
  bool has_pushback = false;
  int pushback = 0;  // a byte (or the end of the data) read ahead after a lone CR
  // Files: the block buffer. Reading: bytes block_length, next block_position.
  // Writing: block_length bytes waiting.
  char block[kBlockSize] = {};
  int block_length = 0;
  int block_position = 0;
};

// Room for one connection. It holds one only while its slot is in use:
// new_connection makes a fresh connection there when it takes the slot, so
// the pool itself is never initialised or copied as a whole (some 11 KB that
// a run's start would otherwise write, for the two or three connections a
// session uses).
union ConnectionSlot {
  ConnectionSlot() {}
  Connection connection;
};

// The statement machinery's state, set afresh by start_io.
struct UnitsState {
  bool in_use[kMaxConnections] = {};
  Connection* list[kMaxConnections] = {};  // newest first
  int count = 0;

  Connection* user_out = nullptr;  // unit 0, writing, handle 1
  Connection* user_in = nullptr;   // unit 0, reading, handle 0
  bool unit0_after_write = false;

  Connection* current = nullptr;  // the connection of the open statement (or being connected)
  RuntimeOp op = RuntimeOp::none;

  char record[kRecordSize] = {};
  int record_length = 0;
  bool first_piece = true;  // the next piece is the record's first
};

// The connections of a run and the statement machinery's state.
struct Units : UnitsState {
  ConnectionSlot pool[kMaxConnections];
};

// The name line: blank-name connections take their names from it word by
// word. A word found at its end leaves it used up but not empty, so the next
// blank name reports the missing name before it asks.
struct NameLine {
  char text[kNameLineLength] = {};
  int length = 0;
  int scan = 0;
  bool tail_used = false;
};

// A fresh connection for unit, at the front of the list; nullptr when the
// pool is full.
Connection* new_connection(Run& run, int unit);
// The connection of a unit other than 0, or nullptr.
Connection* find_unit(Run& run, int unit);
// The connection failures are reported on, and the operation they name.
void set_current(Run& run, Connection* connection, RuntimeOp op);
[[noreturn]] void fail_on(Run& run, Connection& connection, FailureCode code,
                          FailureClass failure_class);
// A platform error e on the connection: class by the error table, code 1030 + e.
[[noreturn]] void fail_platform(Run& run, Connection& connection, int error);
// Writes bytes on a handle for a connection: a platform error or a short
// write is a failure of the connection.
void write_checked(Run& run, Connection& connection, Handle handle, const char* bytes, int count);

}  // namespace nf::detail
