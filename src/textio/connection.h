// The connections of the I/O layer, shared by the statement machinery
// (units.cpp) and connecting by name (open_unit.cpp).
#pragma once

#include <cstdint>

#include "services/failure.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace nf::detail {

inline constexpr int kMaxConnections = 16;  // unit 0's two included
inline constexpr int kBlockSize = 512;
inline constexpr int kMaxStoredName = 128;  // longer names are kept in part for the report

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
  int failure_class = 0;
  std::uint16_t failure_code = 0;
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

// A fresh connection for unit, at the front of the list; nullptr when the
// pool is full.
Connection* new_connection(int unit);
// The connection of a unit other than 0, or nullptr.
Connection* find_unit(int unit);
// The connection failures are reported on, and the operation they name.
void set_current(Connection* connection, RuntimeOp op);
[[noreturn]] void fail_on(Connection& connection, std::uint16_t code, int failure_class);
// A platform error e on the connection: class by the error table, code 1030 + e.
[[noreturn]] void fail_platform(Connection& connection, int error);
// Writes bytes on a handle for a connection: a platform error or a short
// write is a failure of the connection.
void write_checked(Connection& connection, Handle handle, const char* bytes, int count);
// Forgets the name line and the command tail's use (start of a run).
void reset_name_line();

}  // namespace nf::detail
