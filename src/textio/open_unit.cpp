// Connecting a unit by name: a device of the device table, or an existing
// file. A blank name takes the next word of the name line, which is filled
// once from the command tail and otherwise by asking "UNIT n? " on the console.
#include <cstring>

#include "platform/platform.h"
#include "services/failure.h"
#include "textio/connection.h"
#include "textio/device_table.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf {
namespace detail {
namespace {

constexpr char kMissingName[] = "File name missing or blank - Please enter name\r\n";

bool is_blank(const char* name, int length) {
  for (int i = 0; i < length; ++i) {
    if (name[i] != ' ') return false;
  }
  return true;
}

// "UNIT n? " on standard output, then one line from standard input, byte by
// byte, into the name line.
void ask_for_name_line(Run& run, Connection& connection) {
  NameLine& line = run.name_line;
  char prompt[24] = "UNIT ";
  int length = 5;
  char digits[12];
  int count = 0;
  int unit = connection.unit;
  if (unit < 0) {
    prompt[length++] = '-';
    unit = -unit;
  }
  do {
    digits[count++] = static_cast<char>('0' + unit % 10);
    unit /= 10;
  } while (unit != 0);
  while (count > 0) prompt[length++] = digits[--count];
  prompt[length++] = '?';
  prompt[length++] = ' ';
  write_checked(run, connection, 1, prompt, length);

  Platform& platform = run.platform();
  line.length = 0;
  line.scan = 0;
  bool got_any = false;
  bool pending_cr = false;
  auto keep = [&line](char c) {
    if (line.length < kNameLineLength) line.text[line.length++] = c;
  };
  for (;;) {
    char byte = 0;
    const IoResult result = platform.read(0, &byte, 1);
    if (result.error != 0) fail_platform(run, connection, result.error);
    if (result.value <= 0) {
      // The end of input: a line without its line end still counts. (This
      // line is read byte by byte to its LF; a Ctrl-Z in it is a character
      // like any other, which the name test then refuses.)
      if (!got_any) fail_on(run, connection, FailureCode::end_of_file, FailureClass::operation);
      if (pending_cr) keep('\r');
      return;
    }
    got_any = true;
    if (byte == '\n') return;  // a CR right before it is dropped
    if (pending_cr) keep('\r');
    pending_cr = byte == '\r';
    if (!pending_cr) keep(byte);
  }
}

// The next word of the name line, refilling the line as needed.
int take_name_word(Run& run, Connection& connection, char* word) {
  NameLine& line = run.name_line;
  Platform& platform = run.platform();
  for (;;) {
    if (line.length == 0) {
      bool filled = false;
      if (!line.tail_used) {
        line.tail_used = true;
        char tail[kNameLineLength + 1];
        const int length = platform.command_tail(tail, kNameLineLength + 1);
        if (length <= kNameLineLength) {
          // The tail without the blank after the program name.
          line.length = length > 1 ? length - 1 : 0;
          if (line.length > 0) {
            std::memcpy(line.text, tail + 1, static_cast<std::size_t>(line.length));
          }
          line.scan = 0;
          filled = true;
        }
      }
      if (!filled) ask_for_name_line(run, connection);
    }
    while (line.scan < line.length && line.text[line.scan] == ' ') ++line.scan;
    int length = 0;
    while (line.scan < line.length && line.text[line.scan] != ' ' && line.text[line.scan] != ',') {
      word[length++] = line.text[line.scan++];
    }
    // Blanks and then a comma end the word, the comma consumed; blanks and
    // then another word end it before that word.
    int after = line.scan;
    while (after < line.length && line.text[after] == ' ') ++after;
    if (after < line.length && line.text[after] == ',') line.scan = after + 1;
    if (length > 0) return length;
    line.length = 0;
    line.scan = 0;
    write_checked(run, connection, 1, kMissingName, static_cast<int>(sizeof kMissingName - 1));
  }
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The device-table row a name stands for, or nullptr. The name without one
// trailing ":", or else the part before its last ".", is compared without
// regard to case, blank-padded to four characters.
const Device* device_named(const char* name, int length) {
  int part = length;
  if (length > 0 && name[length - 1] == ':') {
    part = length - 1;
  } else {
    for (int i = length - 1; i >= 0; --i) {
      if (name[i] == '.') {
        part = i;
        break;
      }
    }
  }
  if (part < 1 || part > 4) return nullptr;
  char key[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < part; ++i) key[i] = upper(name[i]);
  for (const Device& device : kDevices) {
    if (std::memcmp(device.name, key, 4) == 0) return &device;
  }
  return nullptr;
}

void connect(Run& run, Connection& connection, const char* name, int length) {
  char word[kNameLineLength];
  if (is_blank(name, length)) {
    length = take_name_word(run, connection, word);
    name = word;
  }
  // A scratch-file request: only existing files are connected.
  if (length == 1 && static_cast<unsigned char>(name[0]) == 255) {
    fail_on(run, connection, FailureCode::scratch_file, FailureClass::operation);
  }
  while (length > 0 && name[length - 1] == ' ') --length;
  connection.name_length = length < kMaxStoredName ? length : kMaxStoredName;
  std::memcpy(connection.name, name, static_cast<std::size_t>(connection.name_length));
  for (int i = 0; i < length; ++i) {
    if (!is_file_name_char(name[i]))
      fail_on(run, connection, FailureCode::illegal_file_name, FailureClass::file_name);
  }

  if (const Device* device = device_named(name, length)) {
    connection.kind = Kind::device;
    connection.built_in = true;
    // A new connection is in the reading direction and keeps the handle.
    connection.handle =
        connection.direction == Direction::write ? device->write_handle : device->read_handle;
    return;
  }

  Platform& platform = run.platform();
  IoResult opened;
  constexpr Access kAttempts[] = {Access::read_write, Access::write_only, Access::read_only};
  for (const Access access : kAttempts) {
    opened = platform.open_existing(name, length, access);
    if (opened.error == 0) break;
  }
  if (opened.error != 0) fail_platform(run, connection, opened.error);
  connection.kind = Kind::file;
  connection.handle = opened.value;
}

}  // namespace
}  // namespace detail

void open_unit(Run& run, int unit, const char* name, int name_length) {
  if (unit == 0) return;
  close_unit(run, unit);
  detail::set_current(run, nullptr, RuntimeOp::open_unit);
  detail::Connection* connection = detail::new_connection(run, unit);
  if (connection == nullptr) {
    raise_unit_failure(FailureCode::no_room_for_unit, FailureClass::operation, nullptr,
                       RuntimeOp::open_unit);
  }
  detail::set_current(run, connection, RuntimeOp::open_unit);
  detail::connect(run, *connection, name, name_length);
  detail::set_current(run, nullptr, RuntimeOp::none);
}

}  // namespace nf
