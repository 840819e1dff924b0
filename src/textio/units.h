// Numbered units, their connections, output records and input lines.
//
// Unit 0 is the console unit that exists from the start; the dialogue uses
// unit 6 for console output, 5 for console input and 7 for the measurement
// file. One statement is open at a time: begin_formatted (or
// begin_free_input), its items, end_formatted (or end_free_input). Every
// operation works on the run it is given.
#pragma once

#include <cstdint>

#include "services/failure_codes.h"
#include "textio/direction.h"
#include "textio/run.h"

namespace nf {

// Makes the I/O layer of the run fresh: no connections but unit 0's two USER
// connections (writing on handle 1, reading on handle 0), an empty name line.
void start_io(Run& run);
// Once at the end of every run, also after a failure: CR LF to every device
// connection in the writing direction, then every connection is released.
void close_all_units(Run& run);

// Connects a unit by name: a device of the device table, or an existing file.
void open_unit(Run& run, int unit, const char* name, int name_length);
// Disconnects a unit (nothing for unit 0 or a unit not connected).
void close_unit(Run& run, int unit);

// The input lines begun on a connected unit so far (1 = the first line), 0
// for unit 0 or a unit that is not connected.
std::uint16_t unit_line(Run& run, int unit);

// The statement machinery shared by formatted statements and free-form reads:
// finds the unit's connection and makes it ready (failures 1255, 1298).
void begin_statement(Run& run, int unit, Direction direction);
// The same for a free-form read: its failures name the free-form input
// operation.
void begin_free_statement(Run& run, int unit);
// Ends the open statement: end_record, then a WRITE on unit 0 leaves unit 0's
// line after-write. end_formatted (format.h) calls it after the
// format interpreter.
void end_statement(Run& run);

// Output record of the open WRITE statement.
void put_chars(Run& run, const char* chars, int count);
void put_blanks(Run& run, int count);
// Output: writes the record. Input: discards the rest of the current line.
void end_record(Run& run);

// Input: takes up to count characters of the current line into dest; when the
// line is used up the remaining positions receive blanks and line_ended()
// becomes true. End of file while characters are wanted is failure 1298.
void get_chars(Run& run, char* dest, int count);
bool line_ended(const Run& run);

// Raises a unit failure on the unit of the open statement (or the unit being
// connected): stores class and code in its connection and reports it.
[[noreturn]] void fail_on_current_unit(Run& run, FailureCode code, FailureClass failure_class);

}  // namespace nf
