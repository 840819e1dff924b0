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

#include "services/failure.h"
#include "textio/connection.h"
#include "textio/device_table.h"
#include "textio/format.h"
#include "textio/platform.h"

namespace nf {
namespace detail {
namespace {

constexpr int kRecordSize = 128;
constexpr int kEndOfData = -1;  // from next_byte
constexpr int kEndOfFile = -1;  // from next_line_char
constexpr int kLineEnd = -2;
constexpr char kCtrlZ = 26;

constexpr std::uint16_t kCodeDeviceFull = 1028;
constexpr std::uint16_t kCodePlatformBase = 1030;
constexpr std::uint16_t kCodeAfterEndOfFile = 1255;
constexpr std::uint16_t kCodeEndOfFile = 1298;

Connection g_pool[kMaxConnections];
bool g_in_use[kMaxConnections];
Connection* g_list[kMaxConnections];  // newest first
int g_count = 0;

Connection* g_user_out = nullptr;  // unit 0, writing, handle 1
Connection* g_user_in = nullptr;   // unit 0, reading, handle 0
bool g_unit0_after_write = false;

Connection* g_current = nullptr;  // the connection of the open statement (or being connected)
RuntimeOp g_op = RuntimeOp::none;

char g_record[kRecordSize];
int g_record_length = 0;
bool g_first_piece = true;  // the next piece is the record's first

void remove_from_list(Connection& connection) {
  int at = 0;
  while (at < g_count && g_list[at] != &connection) ++at;
  if (at == g_count) return;
  for (int i = at; i + 1 < g_count; ++i) g_list[i] = g_list[i + 1];
  --g_count;
  g_in_use[&connection - g_pool] = false;
  if (&connection == g_user_out) g_user_out = nullptr;
  if (&connection == g_user_in) g_user_in = nullptr;
  if (&connection == g_current) g_current = nullptr;
}

Connection* find_connection(int unit, Direction direction) {
  if (unit == 0) return direction == Direction::write ? g_user_out : g_user_in;
  return find_unit(unit);
}

void write_unchecked(Handle handle, const char* bytes, int count) {
  if (count > 0) (void)current_platform().write(handle, bytes, count);
}

// --- output ---------------------------------------------------------------

void flush_block(Connection& connection, bool report) {
  if (connection.block_length == 0) return;
  const int count = connection.block_length;
  connection.block_length = 0;
  if (report) {
    write_checked(connection, connection.handle, connection.block, count);
  } else {
    write_unchecked(connection.handle, connection.block, count);
  }
}

void file_put(Connection& connection, const char* bytes, int count) {
  while (count > 0) {
    int take = kBlockSize - connection.block_length;
    if (take > count) take = count;
    std::memcpy(connection.block + connection.block_length, bytes, static_cast<std::size_t>(take));
    connection.block_length += take;
    bytes += take;
    count -= take;
    if (connection.block_length == kBlockSize) flush_block(connection, true);
  }
}

// The line advance selected by a record's first character.
int line_advance(const Connection& connection, char control, char* out) {
  const bool unit0_fresh = connection.unit == 0 && !g_unit0_after_write;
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
void write_piece(Connection& connection, const char* chars, int count) {
  if (connection.kind == Kind::file) {
    file_put(connection, chars, count);
  } else {
    char out[6 + kRecordSize];
    int length = 0;
    if (g_first_piece) {
      length = line_advance(connection, chars[0], out);
      ++chars;
      --count;
    }
    std::memcpy(out + length, chars, static_cast<std::size_t>(count));
    length += count;
    // A piece that is all carriage control and shows nothing writes nothing.
    if (length > 0) write_checked(connection, connection.handle, out, length);
  }
  g_first_piece = false;
  connection.at_line_start = false;
}

void reset_record() {
  g_record_length = 0;
  g_first_piece = true;
}

void end_output_record(Connection& connection) {
  if (g_record_length == 0 && connection.at_line_start) {
    g_record[0] = ' ';
    g_record_length = 1;
  }
  if (g_record_length > 0) write_piece(connection, g_record, g_record_length);
  if (connection.kind == Kind::file) file_put(connection, "\r\n", 2);
  connection.at_line_start = true;
  connection.wrote_record = true;
  reset_record();
}

// --- input ----------------------------------------------------------------

// Gives unread buffered input of a file back to the platform.
void give_back_input(Connection& connection) {
  std::int32_t unread = connection.block_length - connection.block_position;
  if (connection.has_pushback && connection.pushback != kEndOfData) ++unread;
  connection.block_length = 0;
  connection.block_position = 0;
  connection.has_pushback = false;
  if (unread > 0 && connection.handle >= 0) {
    (void)current_platform().seek_relative(connection.handle, -unread);
  }
}

int next_byte(Connection& connection) {
  if (connection.has_pushback) {
    connection.has_pushback = false;
    return connection.pushback;
  }
  Platform& platform = current_platform();
  if (connection.kind == Kind::device) {
    char byte = 0;
    const IoResult result = platform.read(connection.handle, &byte, 1);
    if (result.error != 0) fail_platform(connection, result.error);
    if (result.value <= 0) return kEndOfData;
    return static_cast<unsigned char>(byte);
  }
  if (connection.block_position >= connection.block_length) {
    connection.block_position = 0;
    connection.block_length = 0;
    const IoResult result = platform.read(connection.handle, connection.block, kBlockSize);
    if (result.error != 0) fail_platform(connection, result.error);
    if (result.value <= 0) return kEndOfData;
    connection.block_length = result.value;
  }
  return static_cast<unsigned char>(connection.block[connection.block_position++]);
}

// The next character of the current line, kLineEnd or kEndOfFile.
int next_line_char(Connection& connection) {
  if (!connection.line_begun) {
    connection.line_begun = true;
    ++connection.line;
    if (connection.eof_pending) return kEndOfFile;
  }
  int byte = next_byte(connection);
  if (byte == kEndOfData || byte == kCtrlZ) {
    if (!connection.line_has_data) return kEndOfFile;
    connection.eof_pending = true;
    return kLineEnd;
  }
  if (byte == '\n') return kLineEnd;
  if (byte == '\r') {
    const int after = next_byte(connection);
    if (after == '\n') return kLineEnd;
    connection.has_pushback = true;
    connection.pushback = after;
  }
  connection.line_has_data = true;
  return byte;
}

[[noreturn]] void at_end_of_file(Connection& connection) {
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
  fail_on(connection, kCodeEndOfFile, kClassOperation);
}

void end_input_line(Connection& connection) {
  while (!connection.line_done) {
    const int c = next_line_char(connection);
    if (c == kEndOfFile) at_end_of_file(connection);
    if (c == kLineEnd) connection.line_done = true;
  }
  connection.line_done = false;
  connection.line_begun = false;
  connection.line_has_data = false;
}

void begin(int unit, Direction direction, RuntimeOp op) {
  g_op = op;
  Connection* connection = find_connection(unit, direction);
  g_current = connection;
  // The program uses connected units only.
  if (connection == nullptr) report_io_failure(kCodeAfterEndOfFile, kClassOperation, nullptr, op);
  if (connection->kind == Kind::file && connection->eof_seen) {
    fail_on(*connection, kCodeAfterEndOfFile, kClassOperation);
  }
  if (direction == Direction::write) {
    if (connection->kind == Kind::file && connection->direction == Direction::read) {
      give_back_input(*connection);
    }
    connection->direction = Direction::write;
    connection->written = true;
    reset_record();
    return;
  }
  if (unit == 0) {
    if (g_unit0_after_write && g_user_out != nullptr) {
      write_checked(*g_user_out, g_user_out->handle, "\r\n", 2);
    }
    g_unit0_after_write = false;
  }
  if (connection->direction == Direction::write) {
    connection->direction = Direction::read;
    at_end_of_file(*connection);
  }
}

// Disconnects: files are flushed and cut (written) or give back their unread
// input (read); a console that wrote a record ends its line.
void disconnect(Connection& connection, bool report, bool end_line) {
  if (connection.handle >= 0) {
    if (connection.kind == Kind::file) {
      if (connection.written) {
        flush_block(connection, report);
        const IoResult cut = current_platform().write(connection.handle, connection.block, 0);
        if (report && cut.error != 0) fail_platform(connection, cut.error);
      } else {
        give_back_input(connection);
      }
    } else if (end_line && connection.direction == Direction::write && connection.wrote_record) {
      if (report) {
        write_checked(connection, connection.handle, "\r\n", 2);
      } else {
        write_unchecked(connection.handle, "\r\n", 2);
      }
    }
    if (!connection.built_in) (void)current_platform().close(connection.handle);
  }
  remove_from_list(connection);
}

Connection* make_user_connection(Direction direction, Handle handle) {
  Connection* connection = new_connection(0);
  std::memcpy(connection->name, "USER", 4);
  connection->name_length = 4;
  connection->kind = Kind::device;
  connection->built_in = true;
  connection->handle = handle;
  connection->direction = direction;
  return connection;
}

}  // namespace

Connection* new_connection(int unit) {
  int slot = 0;
  while (slot < kMaxConnections && g_in_use[slot]) ++slot;
  if (slot == kMaxConnections) return nullptr;
  g_in_use[slot] = true;
  Connection& connection = g_pool[slot];
  connection = Connection();
  connection.unit = unit;
  for (int i = g_count; i > 0; --i) g_list[i] = g_list[i - 1];
  g_list[0] = &connection;
  ++g_count;
  return &connection;
}

Connection* find_unit(int unit) {
  if (unit == 0) return nullptr;
  for (int i = 0; i < g_count; ++i) {
    if (g_list[i]->unit == unit) return g_list[i];
  }
  return nullptr;
}

void set_current(Connection* connection, RuntimeOp op) {
  g_current = connection;
  g_op = op;
}

void fail_on(Connection& connection, std::uint16_t code, int failure_class) {
  connection.failure_class = failure_class;
  connection.failure_code = code;
  FailedUnit failed;
  failed.name = connection.name;
  failed.name_length = connection.name_length;
  failed.unit = static_cast<std::uint16_t>(connection.unit);
  failed.line = connection.line;
  report_io_failure(code, failure_class, &failed, g_op);
}

void fail_platform(Connection& connection, int error) {
  fail_on(connection, static_cast<std::uint16_t>(kCodePlatformBase + error),
          platform_error_class(error));
}

void write_checked(Connection& connection, Handle handle, const char* bytes, int count) {
  const IoResult result = current_platform().write(handle, bytes, count);
  if (result.error != 0) fail_platform(connection, result.error);
  if (result.value < count) fail_on(connection, kCodeDeviceFull, kClassDeviceFull);
}

}  // namespace detail

using detail::Connection;
using detail::g_current;
using detail::Kind;

void start_io() {
  for (bool& used : detail::g_in_use) used = false;
  detail::g_count = 0;
  detail::g_user_out = nullptr;
  detail::g_user_in = nullptr;
  detail::g_unit0_after_write = false;
  detail::set_current(nullptr, RuntimeOp::none);
  detail::reset_record();
  detail::reset_name_line();
  detail::g_user_out = detail::make_user_connection(Direction::write, 1);
  detail::g_user_in = detail::make_user_connection(Direction::read, 0);
}

void close_all_units() {
  detail::set_current(nullptr, RuntimeOp::none);
  while (detail::g_count > 0) {
    Connection& connection = *detail::g_list[0];
    if (connection.kind == Kind::device && connection.direction == Direction::write &&
        connection.handle >= 0) {
      detail::write_unchecked(connection.handle, "\r\n", 2);
    }
    detail::disconnect(connection, false, false);
  }
  detail::g_unit0_after_write = false;
  detail::set_current(nullptr, RuntimeOp::none);
}

void close_unit(int unit) {
  Connection* connection = detail::find_unit(unit);
  if (connection == nullptr) return;
  detail::set_current(connection, RuntimeOp::close_unit);
  detail::disconnect(*connection, true, true);
  detail::set_current(nullptr, RuntimeOp::none);
}

void begin_statement(int unit, Direction direction) {
  detail::begin(
      unit, direction,
      direction == Direction::write ? RuntimeOp::formatted_write : RuntimeOp::formatted_read);
}

void begin_free_statement(int unit) {
  detail::begin(unit, Direction::read, RuntimeOp::free_input);
}

void begin_formatted(int unit, Direction direction, const char* format, int format_length) {
  begin_statement(unit, direction);
  format_start(format, format_length, direction);
}

void end_formatted() {
  format_finish();
  end_statement();
}

void end_statement() {
  if (g_current == nullptr) return;
  end_record();
  if (g_current != nullptr && g_current->unit == 0 && g_current->direction == Direction::write) {
    detail::g_unit0_after_write = true;
  }
  detail::set_current(nullptr, RuntimeOp::none);
}

// The record collects the characters; a full record is written as a piece
// when a further character comes.
void put_chars(const char* chars, int count) {
  if (g_current == nullptr) return;
  while (count > 0) {
    if (detail::g_record_length == detail::kRecordSize) {
      detail::write_piece(*g_current, detail::g_record, detail::kRecordSize);
      detail::g_record_length = 0;
    }
    int take = detail::kRecordSize - detail::g_record_length;
    if (take > count) take = count;
    std::memcpy(detail::g_record + detail::g_record_length, chars, static_cast<std::size_t>(take));
    detail::g_record_length += take;
    chars += take;
    count -= take;
  }
}

void put_blanks(int count) {
  static constexpr char kBlanks[] = "                                ";  // 32
  constexpr int kRun = static_cast<int>(sizeof kBlanks) - 1;
  while (count > 0) {
    const int take = count < kRun ? count : kRun;
    put_chars(kBlanks, take);
    count -= take;
  }
}

void end_record() {
  if (g_current == nullptr) return;
  if (g_current->direction == Direction::write) {
    detail::end_output_record(*g_current);
  } else {
    detail::end_input_line(*g_current);
  }
}

void get_chars(char* dest, int count) {
  Connection* connection = g_current;
  for (int i = 0; i < count; ++i) {
    if (connection == nullptr || connection->line_done) {
      dest[i] = ' ';
      continue;
    }
    const int c = detail::next_line_char(*connection);
    if (c == detail::kEndOfFile) detail::at_end_of_file(*connection);
    if (c == detail::kLineEnd) {
      connection->line_done = true;
      dest[i] = ' ';
    } else {
      dest[i] = static_cast<char>(c);
    }
  }
}

bool line_ended() {
  return g_current != nullptr && g_current->line_done;
}

void fail_on_current_unit(std::uint16_t code, int failure_class) {
  if (g_current == nullptr) report_io_failure(code, failure_class, nullptr, detail::g_op);
  detail::fail_on(*g_current, code, failure_class);
}

}  // namespace nf
