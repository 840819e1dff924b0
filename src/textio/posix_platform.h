// The platform on POSIX file descriptors.
//
// Handles 0 to 4 are the descriptors 0 to 4 as the process got them, with one
// exception: a write to handle 0 (the console output of the units connected
// by "con") goes to descriptor 0 only when that is a terminal open for
// writing, else to descriptor 1, so the console texts still reach the user
// when standard input is redirected. Files the program opens get handles 5
// and up, mapped to their descriptors by a small fixed table, so a file's
// descriptor never aliases one of the standard handles. Every read and write
// goes straight to read(2) and write(2): nothing is buffered here.
#pragma once

#include "textio/platform.h"

namespace nf {

// The platform error number of an errno value.
int platform_error_from_errno(int error_number);

class PosixPlatform final : public Platform {
 public:
  static constexpr int kFirstFileHandle = 5;
  static constexpr int kMaxOpenFiles = 16;
  // Longest name open_existing accepts; a longer one is "no such path" (3).
  static constexpr int kMaxNameLength = 127;
  static constexpr int kTailCapacity = 256;

  PosixPlatform();
  // The command tail is made from the arguments after the program name.
  PosixPlatform(int argc, const char* const* argv);

  IoResult open_existing(const char* name, int name_length, Access access) override;
  IoResult read(Handle handle, char* buffer, int count) override;
  IoResult write(Handle handle, const char* buffer, int count) override;
  int close(Handle handle) override;
  IoResult seek_relative(Handle handle, std::int32_t offset) override;
  int command_tail(char* buffer, int capacity) override;

  // The descriptor behind a handle for reading (-1 when the handle is not open).
  int descriptor_of(Handle handle) const;

 private:
  int console_output_descriptor();

  int files_[kMaxOpenFiles];
  char tail_[kTailCapacity] = {};
  int tail_length_ = 0;  // the whole tail, also when longer than kTailCapacity
  int console_output_ = -1;
};

}  // namespace nf
