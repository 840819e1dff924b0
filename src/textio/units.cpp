// Units, connections, output records and input lines.
//
// Connections. Every connected unit has one connection, taken from a fixed
// pool and kept in a list with the newest first. Unit 0 is special: start_io
// makes two connections named USER for it, one writing on handle 1 and one
// reading on handle 0, and a WRITE on unit 0 uses the first, a READ the
// second. A connection is either a device (a device-table name: its handle is
// fixed and never closed) or a sequential file (its own handle and a
// 512-byte block buffer). It starts in the reading direction; the first
// WRITE switches it to writing, and a READ on a connection that was writing
// fails as at end of file.
//
// Records. One statement is open at a time. Output characters collect in a
// 128-character record buffer; when it is full and more characters come, the
// 128 are written as a piece and collecting goes on. end_record writes what
// is left; a record with nothing in it, at line start, becomes one blank.
//
// Carriage control. On a device the first character of a record's first
// piece is not shown: it selects the line advance written before the record
// ("+" CR, "0" CR LF LF, "1" CR LF FF BS blank CR, anything else CR LF).
// Nothing follows the record, so the cursor waits right behind a prompt.
// Unit 0 keeps a line state of its own: until a WRITE on unit 0 has ended
// (and again from the start of every READ on unit 0), a record starting with
// a blank gets no line advance and one starting with "0" a single CR LF; a
// READ on unit 0 after a WRITE on it first ends that line with CR LF. Files
// get every record unchanged, followed by CR LF, through the block buffer.
//
// Input lines. A device is read one byte per platform call (the terminal
// does the line editing), a file in 512-byte blocks. A line ends at LF, and
// a CR right before the LF is dropped; a lone CR is an ordinary character.
// Ctrl-Z (26) or the end of the data ends the data: after characters of the
// line it ends the line and leaves end of file pending, at the start of a
// line it is end of file. End of file while a READ wants characters fails
// (1298); a file is then past its end (a later statement fails with 1255),
// a device forgets it so that a later READ reads on.
#include "textio/units.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "services/failure.h"
#include "textio/connection.h"
#include "textio/device_table.h"
#include "textio/run.h"

namespace nf {
namespace detail {
namespace {

constexpr int kEndOfData = -1;  // from next_byte
constexpr int kEndOfFile = -1;  // from next_line_char
constexpr int kLineEnd = -2;
constexpr char kCtrlZ = 26;

void remove_from_list(Run& run, Connection& connection) {
  int at = 0;
  while (at < run.units.count && run.units.list[at] != &connection) ++at;
  if (at == run.units.count) return;
  for (int i = at; i + 1 < run.units.count; ++i) run.units.list[i] = run.units.list[i + 1];
  --run.units.count;
  for (int slot = 0; slot < kMaxConnections; ++slot) {
    if (&run.units.pool[slot].connection == &connection) run.units.in_use[slot] = false;
  }
  if (&connection == run.units.user_out) run.units.user_out = nullptr;
  if (&connection == run.units.user_in) run.units.user_in = nullptr;
  if (&connection == run.units.current) run.units.current = nullptr;
}

Connection* find_connection(Run& run, int unit, Direction direction) {
  if (unit == 0) return direction == Direction::write ? run.units.user_out : run.units.user_in;
  return find_unit(run, unit);
}

void write_unchecked(Run& run, Handle handle, const char* bytes, int count) {
  if (count > 0) (void)run.platform().write(handle, bytes, count);
}

// --- output ---------------------------------------------------------------

void flush_block(Run& run, Connection& connection, bool report) {
  if (connection.block_length == 0) return;
  const int count = connection.block_length;
  connection.block_length = 0;
  if (report) {
    write_checked(run, connection, connection.handle, connection.block, count);
  } else {
    write_unchecked(run, connection.handle, connection.block, count);
  }
}

void file_put(Run& run, Connection& connection, const char* bytes, int count) {
  while (count > 0) {
    int take = kBlockSize - connection.block_length;
    if (take > count) take = count;
    std::memcpy(connection.block + connection.block_length, bytes, static_cast<std::size_t>(take));
    connection.block_length += take;
    bytes += take;
    count -= take;
    if (connection.block_length == kBlockSize) flush_block(run, connection, true);
  }
}

// The line advance selected by a record's first character.
int line_advance(const Run& run, const Connection& connection, char control, char* out) {
  const bool unit0_fresh = connection.unit == 0 && !run.units.unit0_after_write;
  const char* advance = "\r\n";
  if (unit0_fresh && control == ' ') {
    advance = "";
  } else if (unit0_fresh && control == '0') {
    advance = "\r\n";
  } else if (control == '+') {
    advance = "\r";
  } else if (control == '0') {
    advance = "\r\n\n";
  } else if (control == '1') {
    advance = "\r\n\f\b \r";
  }
  const int length = static_cast<int>(std::strlen(advance));
  std::memcpy(out, advance, static_cast<std::size_t>(length));
  return length;
}

// Writes one piece of the record (count >= 1) on the statement's connection.
void write_piece(Run& run, Connection& connection, const char* chars, int count) {
  if (connection.kind == Kind::file) {
    file_put(run, connection, chars, count);
  } else {
    char out[6 + kRecordSize];
    int length = 0;
    if (run.units.first_piece) {
      length = line_advance(run, connection, chars[0], out);
      ++chars;
      --count;
    }
    std::memcpy(out + length, chars, static_cast<std::size_t>(count));
    length += count;
    // A piece that is all carriage control and shows nothing writes nothing.
    if (length > 0) write_checked(run, connection, connection.handle, out, length);
  }
  run.units.first_piece = false;
  connection.at_line_start = false;
}

void reset_record(Run& run) {
  run.units.record_length = 0;
  run.units.first_piece = true;
}

void end_output_record(Run& run, Connection& connection) {
  if (run.units.record_length == 0 && connection.at_line_start) {
    run.units.record[0] = ' ';
    run.units.record_length = 1;
  }
  if (run.units.record_length > 0)
    write_piece(run, connection, run.units.record, run.units.record_length);
  if (connection.kind == Kind::file) file_put(run, connection, "\r\n", 2);
  connection.at_line_start = true;
  connection.wrote_record = true;
  reset_record(run);
}

// --- input ----------------------------------------------------------------

// Gives unread buffered input of a file back to the platform.
void give_back_input(Run& run, Connection& connection) {
  std::int32_t unread = connection.block_length - connection.block_position;
  if (connection.has_pushback && connection.pushback != kEndOfData) ++unread;
  connection.block_length = 0;
  connection.block_position = 0;
  connection.has_pushback = false;
  if (unread > 0 && connection.handle >= 0) {
    (void)run.platform().seek_relative(connection.handle, -unread);
  }
}

int next_byte(Run& run, Connection& connection) {
  if (connection.has_pushback) {
    connection.has_pushback = false;
    return connection.pushback;
  }
  Platform& platform = run.platform();
  if (connection.kind == Kind::device) {
    char byte = 0;
    const IoResult result = platform.read(connection.handle, &byte, 1);
    if (result.error != 0) fail_platform(run, connection, result.error);
    if (result.value <= 0) return kEndOfData;
    return static_cast<unsigned char>(byte);
  }
  if (connection.block_position >= connection.block_length) {
    connection.block_position = 0;
    connection.block_length = 0;
    const IoResult result = platform.read(connection.handle, connection.block, kBlockSize);
    if (result.error != 0) fail_platform(run, connection, result.error);
    if (result.value <= 0) return kEndOfData;
    connection.block_length = result.value;
  }
  return static_cast<unsigned char>(connection.block[connection.block_position++]);
}

// The next character of the current line, kLineEnd or kEndOfFile.
int next_line_char(Run& run, Connection& connection) {
  if (!connection.line_begun) {
    connection.line_begun = true;
    ++connection.line;
    if (connection.eof_pending) return kEndOfFile;
  }
  int byte = next_byte(run, connection);
  if (byte == kEndOfData || byte == kCtrlZ) {
    if (!connection.line_has_data) return kEndOfFile;
    connection.eof_pending = true;
    return kLineEnd;
  }
  if (byte == '\n') return kLineEnd;
  if (byte == '\r') {
    const int after = next_byte(run, connection);
    if (after == '\n') return kLineEnd;
    connection.has_pushback = true;
    connection.pushback = after;
  }
  connection.line_has_data = true;
  return byte;
}

[[noreturn]] void at_end_of_file(Run& run, Connection& connection) {
  if (connection.kind == Kind::file) {
    connection.eof_seen = true;
  } else {
    // The console reads on after an end of file.
    connection.eof_seen = false;
    connection.eof_pending = false;
    connection.line_begun = false;
    connection.line_has_data = false;
    connection.line_done = false;
  }
  fail_on(run, connection, FailureCode::end_of_file, FailureClass::operation);
}

void end_input_line(Run& run, Connection& connection) {
  while (!connection.line_done) {
    const int c = next_line_char(run, connection);
    if (c == kEndOfFile) at_end_of_file(run, connection);
    if (c == kLineEnd) connection.line_done = true;
  }
  connection.line_done = false;
  connection.line_begun = false;
  connection.line_has_data = false;
}

void begin(Run& run, int unit, Direction direction, RuntimeOp op) {
  run.units.op = op;
  Connection* connection = find_connection(run, unit, direction);
  run.units.current = connection;
  // The program uses connected units only.
  if (connection == nullptr)
    raise_unit_failure(FailureCode::after_end_of_file, FailureClass::operation, nullptr, op);
  if (connection->kind == Kind::file && connection->eof_seen) {
    fail_on(run, *connection, FailureCode::after_end_of_file, FailureClass::operation);
  }
  if (direction == Direction::write) {
    if (connection->kind == Kind::file && connection->direction == Direction::read) {
      give_back_input(run, *connection);
    }
    connection->direction = Direction::write;
    connection->written = true;
    reset_record(run);
    return;
  }
  if (unit == 0) {
    if (run.units.unit0_after_write && run.units.user_out != nullptr) {
      write_checked(run, *run.units.user_out, run.units.user_out->handle, "\r\n", 2);
    }
    run.units.unit0_after_write = false;
  }
  if (connection->direction == Direction::write) {
    connection->direction = Direction::read;
    at_end_of_file(run, *connection);
  }
}

// Disconnects: files are flushed and cut (written) or give back their unread
// input (read); a console that wrote a record ends its line.
void disconnect(Run& run, Connection& connection, bool report, bool end_line) {
  if (connection.handle >= 0) {
    if (connection.kind == Kind::file) {
      if (connection.written) {
        flush_block(run, connection, report);
        const IoResult cut = run.platform().write(connection.handle, connection.block, 0);
        if (report && cut.error != 0) fail_platform(run, connection, cut.error);
      } else {
        give_back_input(run, connection);
      }
    } else if (end_line && connection.direction == Direction::write && connection.wrote_record) {
      if (report) {
        write_checked(run, connection, connection.handle, "\r\n", 2);
      } else {
        write_unchecked(run, connection.handle, "\r\n", 2);
      }
    }
    if (!connection.built_in) (void)run.platform().close(connection.handle);
  }
  remove_from_list(run, connection);
}

Connection* make_user_connection(Run& run, Direction direction, Handle handle) {
  Connection* connection = new_connection(run, 0);
  std::memcpy(connection->name, "USER", 4);
  connection->name_length = 4;
  connection->kind = Kind::device;
  connection->built_in = true;
  connection->handle = handle;
  connection->direction = direction;
  return connection;
}

}  // namespace

Connection* new_connection(Run& run, int unit) {
  int slot = 0;
  while (slot < kMaxConnections && run.units.in_use[slot]) ++slot;
  if (slot == kMaxConnections) return nullptr;
  run.units.in_use[slot] = true;
  Connection& connection = *new (&run.units.pool[slot].connection) Connection();
  connection.unit = unit;
  for (int i = run.units.count; i > 0; --i) run.units.list[i] = run.units.list[i - 1];
  run.units.list[0] = &connection;
  ++run.units.count;
  return &connection;
}

Connection* find_unit(Run& run, int unit) {
  if (unit == 0) return nullptr;
  for (int i = 0; i < run.units.count; ++i) {
    if (run.units.list[i]->unit == unit) return run.units.list[i];
  }
  return nullptr;
}

void set_current(Run& run, Connection* connection, RuntimeOp op) {
  run.units.current = connection;
  run.units.op = op;
}

void fail_on(Run& run, Connection& connection, FailureCode code, FailureClass failure_class) {
  connection.failure_class = failure_class;
  connection.failure_code = code;
  FailedUnit failed;
  failed.name = connection.name;
  failed.name_length = connection.name_length;
  failed.unit = static_cast<std::uint16_t>(connection.unit);
  failed.line = connection.line;
  raise_unit_failure(code, failure_class, &failed, run.units.op);
}

void fail_platform(Run& run, Connection& connection, int error) {
  fail_on(run, connection, platform_failure_code(error), platform_error_class(error));
}

void write_checked(Run& run, Connection& connection, Handle handle, const char* bytes, int count) {
  const IoResult result = run.platform().write(handle, bytes, count);
  if (result.error != 0) fail_platform(run, connection, result.error);
  if (result.value < count)
    fail_on(run, connection, FailureCode::device_full, FailureClass::device_full);
}

}  // namespace detail

using detail::Connection;
using detail::Kind;

void start_io(Run& run) {
  // Every slot free; the pool's slots are made afresh when they are taken.
  static_cast<detail::UnitsState&>(run.units) = detail::UnitsState{};
  run.name_line = detail::NameLine{};
  run.units.user_out = detail::make_user_connection(run, Direction::write, 1);
  run.units.user_in = detail::make_user_connection(run, Direction::read, 0);
}

void close_all_units(Run& run) {
  detail::set_current(run, nullptr, RuntimeOp::none);
  while (run.units.count > 0) {
    Connection& connection = *run.units.list[0];
    if (connection.kind == Kind::device && connection.direction == Direction::write &&
        connection.handle >= 0) {
      detail::write_unchecked(run, connection.handle, "\r\n", 2);
    }
    detail::disconnect(run, connection, false, false);
  }
  run.units.unit0_after_write = false;
  detail::set_current(run, nullptr, RuntimeOp::none);
}

void close_unit(Run& run, int unit) {
  Connection* connection = detail::find_unit(run, unit);
  if (connection == nullptr) return;
  detail::set_current(run, connection, RuntimeOp::close_unit);
  detail::disconnect(run, *connection, true, true);
  detail::set_current(run, nullptr, RuntimeOp::none);
}

std::uint16_t unit_line(Run& run, int unit) {
  const Connection* connection = detail::find_unit(run, unit);
  return connection != nullptr ? connection->line : 0;
}

void begin_statement(Run& run, int unit, Direction direction) {
  detail::begin(
      run, unit, direction,
      direction == Direction::write ? RuntimeOp::formatted_write : RuntimeOp::formatted_read);
}

void begin_free_statement(Run& run, int unit) {
  detail::begin(run, unit, Direction::read, RuntimeOp::free_input);
}

void end_statement(Run& run) {
  Connection* current = run.units.current;
  if (current == nullptr) return;
  end_record(run);
  current = run.units.current;
  if (current != nullptr && current->unit == 0 && current->direction == Direction::write) {
    run.units.unit0_after_write = true;
  }
  detail::set_current(run, nullptr, RuntimeOp::none);
}

// The record collects the characters; a full record is written as a piece
// when a further character comes.
void put_chars(Run& run, const char* chars, int count) {
  detail::Units& units = run.units;
  if (units.current == nullptr) return;
  while (count > 0) {
    if (units.record_length == detail::kRecordSize) {
      detail::write_piece(run, *units.current, units.record, detail::kRecordSize);
      units.record_length = 0;
    }
    int take = detail::kRecordSize - units.record_length;
    if (take > count) take = count;
    std::memcpy(units.record + units.record_length, chars, static_cast<std::size_t>(take));
    units.record_length += take;
    chars += take;
    count -= take;
  }
}

void put_blanks(Run& run, int count) {
  static constexpr char kBlanks[] = "                                ";  // 32
  constexpr int kRun = static_cast<int>(sizeof kBlanks) - 1;
  while (count > 0) {
    const int take = count < kRun ? count : kRun;
    put_chars(run, kBlanks, take);
    count -= take;
  }
}

void end_record(Run& run) {
  Connection* current = run.units.current;
  if (current == nullptr) return;
  if (current->direction == Direction::write) {
    detail::end_output_record(run, *current);
  } else {
    detail::end_input_line(run, *current);
  }
}

void get_chars(Run& run, char* dest, int count) {
  Connection* connection = run.units.current;
  for (int i = 0; i < count; ++i) {
    if (connection == nullptr || connection->line_done) {
      dest[i] = ' ';
      continue;
    }
    const int c = detail::next_line_char(run, *connection);
    if (c == detail::kEndOfFile) detail::at_end_of_file(run, *connection);
    if (c == detail::kLineEnd) {
      connection->line_done = true;
      dest[i] = ' ';
    } else {
      dest[i] = static_cast<char>(c);
    }
  }
}

bool line_ended(const Run& run) {
  return run.units.current != nullptr && run.units.current->line_done;
}

void fail_on_current_unit(Run& run, FailureCode code, FailureClass failure_class) {
  if (run.units.current == nullptr) raise_unit_failure(code, failure_class, nullptr, run.units.op);
  detail::fail_on(run, *run.units.current, code, failure_class);
}

}  // namespace nf
