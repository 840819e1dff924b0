// The platform layer, below everything else: the few handle services the
// I/O layer and the failure report use.
//
// Handles are small numbers: 0 console input (and the console output of the
// units connected by "con"), 1 standard output, 2 standard error, 3 and 4 the
// auxiliary device and the printer, 5 and up the files the program opened.
// Errors are platform error numbers: 2 no such file, 3 no such path, 4 too
// many open files, 5 access denied, 6 invalid handle, 8 no memory, 15 invalid
// drive, 31 anything else.
#pragma once

#include <cstdint>

namespace nf {

using Handle = int;

struct IoResult {
  std::int32_t value = 0;  // handle, byte count or position
  int error = 0;           // 0 when the service succeeded
};

inline IoResult io_failed(int error) {
  IoResult result;
  result.error = error;
  return result;
}

inline IoResult io_succeeded(std::int32_t value) {
  IoResult result;
  result.value = value;
  return result;
}

enum class Access { read_only = 0, write_only = 1, read_write = 2 };

class Platform {
 public:
  virtual ~Platform() = default;
  // Opens an existing file; never creates one. A directory is access denied.
  virtual IoResult open_existing(const char* name, int name_length, Access access) = 0;
  virtual IoResult read(Handle handle, char* buffer, int count) = 0;
  // A write of 0 bytes cuts a file at its current position.
  virtual IoResult write(Handle handle, const char* buffer, int count) = 0;
  virtual int close(Handle handle) = 0;
  // Moves the file position by offset from the current position.
  virtual IoResult seek_relative(Handle handle, std::int32_t offset) = 0;
  // The command tail: the arguments joined by single blanks, after one blank.
  // Copies at most capacity characters into buffer and returns the length of
  // the whole tail (which may exceed capacity).
  virtual int command_tail(char* buffer, int capacity) = 0;
  // Whether writes on a handle may be gathered and written in blocks (its
  // destination is no terminal, so nobody watches the text appear). Asked
  // once per handle, before its first write.
  virtual bool may_gather_writes(Handle /*handle*/) { return false; }
  // Whether a read on a handle could wait for its bytes (nothing said yet
  // that they are in hand): gathered output is written before such a read,
  // so whoever drives the program sees a prompt before it waits.
  virtual bool read_may_wait(Handle /*handle*/) { return true; }
  // Leaves the handles as the end of the process should find them (console
  // input read ahead is consumed as far as it was handed out), for a process
  // that ends without returning through the platform's owner.
  virtual void settle() {}
};

}  // namespace nf
