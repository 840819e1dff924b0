// A platform that serves a measurement file to the program's units as it is
// read: the bytes of a descriptor, read in pieces, go through the layout
// scanner (comments and the option line taken out) and are handed to the
// unit that reads the file in the blocks it asks for. Memory stays bounded
// whatever the size of the file or the length of its lines. Nothing is
// written: writes are taken and dropped; console input (handle 0) is at its
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/reading/measurement_layout.h"

namespace nf::report {

class TextPlatform final : public Platform {
 public:
  static constexpr Handle kFileHandle = 5;

  // Reads descriptor (not closed here) through scanner.
  TextPlatform(int descriptor, LayoutScanner& scanner);

  IoResult open_existing(const char* name, int name_length, Access access) override;
  IoResult read(Handle handle, char* buffer, int count) override;
  IoResult write(Handle handle, const char* buffer, int count) override;
  int close(Handle handle) override;
  IoResult seek_relative(Handle handle, std::int32_t offset) override;
  int command_tail(char* buffer, int capacity) override;

  // The errno of a failed read of the descriptor, 0 when there was none.
  int read_error() const { return read_error_; }
  // The lines begun, in full, from the unit's count of them in 16 bits: the
  // unit reads in blocks, and a block of at most 512 bytes spans far fewer
  // than 65536 lines, so the count is exact at any length of the file.
  long line_of(std::uint16_t counted) const;

 private:
  bool fill();

  int descriptor_;
  LayoutScanner& scanner_;
  std::vector<char> input_;
  std::string pending_;  // the scanner's output not yet handed out
  std::size_t taken_ = 0;
  bool ended_ = false;
  int read_error_ = 0;
  bool file_open_ = false;
  bool given_back_ = false;  // unread input given back: the reading is over
  // Line feeds handed out before the block before the last one.
  long lines_before_previous_ = 0;
  long lines_before_last_ = 0;
  long lines_handed_ = 0;
};

}  // namespace nf::report
