// The state of the format interpreter, held by the run.
#pragma once

#include "textio/direction.h"
#include "textio/format_scan.h"

namespace nf::detail {

inline constexpr int kMaxFormatLevels = 8;

inline constexpr int kCachedFormats = 8;

struct FormatLevel {
  int repeat_left = 0;  // passes of the group still to run after this one
  int repeat = 0;       // the group's repeat count
  int start = 0;        // just after its opening parenthesis
  int start_index = 0;  // the same as the index of the parsed element there
  bool held_data = false;
};

struct FormatInterpreter {
  FormatCursor cursor;
  Direction direction = Direction::write;
  FormatLevel levels[kMaxFormatLevels];
  int depth = 0;  // 1: the format's own parentheses
  // Where reversion restarts: the last closed level-2 group with a data
  // element, else the start of the format.
  int reversion_start = 0;
  int reversion_index = 0;
  int reversion_repeat = 0;
  bool reversion_in_group = false;
  bool data_used = false;
  FormatElement element;  // the data element found last
  int element_left = 0;   // items it still serves
  // The format scanned once (nullptr: scanned as the walk goes), and the
  // index of the next element in it.
  const ParsedFormat* parsed = nullptr;
  int index = 0;
};

// The formats of the last statements, scanned once and reused: a statement
// whose format has the address, length and text of one of them walks its
// parsed elements.
struct FormatCache {
  ParsedFormat formats[kCachedFormats];
  int next = 0;  // the slot the next new format takes
};

}  // namespace nf::detail
