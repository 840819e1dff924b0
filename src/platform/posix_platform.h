// The platform on POSIX file descriptors.
//
// Handles 0 to 4 are the descriptors 0 to 4 as the process got them (the
// platform asks what file each is on once, and never moves them), with one
// exception: a write to handle 0 (the console output of the units connected
// by "con") goes to descriptor 0 only when that is a terminal open for
// writing, else to descriptor 1, so the console texts still reach the user
// when standard input is redirected. Files the program opens get handles 5
// and up, mapped to their descriptors by a small fixed table; their
// descriptors are kept at 5 and up as well, so a file never takes the place
// of a closed standard descriptor and a write meant for handle 1 never lands
// in it. Every write goes straight to write(2) (the run may gather the
// standard output ones first, see may_gather_writes), and so does every
// read, with one exception:
//
// Console input (handle 0) from a terminal is read one byte per read(2), as
// the units ask for it. From a pipe or a regular file the platform looks
// ahead instead: it peeks at up to 4 KiB without consuming them (tee(2) into
// a private pipe, or pread(2) at the current offset) and hands out bytes from
// that copy. What was handed out is consumed from descriptor 0 (read(2) into
// the copy, or lseek(2)) when the copy is used up, before any other service
// that could reach the same data (an open, a read, write or seek on another
// handle than the standard output ones) and when the platform is destroyed at
// the end of the run. So descriptor 0 never loses a byte the program did not
// take, and another reader after the program (or a file opened on the same
// data) finds exactly what a byte-by-byte reader would have left. Descriptor
// 0 on any other kind of file, or a regular file also open on handles 1 to 4,
// is read byte by byte.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/platform.h"

namespace nf {

// Writes count bytes on a descriptor, going on after short writes and
// interruptions. written is what was written; error is the errno of the write
// that failed (0 when everything was written, or a write wrote nothing).
struct WriteAllResult {
  std::size_t written = 0;
  int error = 0;
};
WriteAllResult write_all(int descriptor, const char* bytes, std::size_t count);

// The platform error number of an errno value.
int platform_error_from_errno(int error_number);

// Ignores the signal only when its disposition is the default: one the
// process was told to ignore, or handles otherwise, is left so. For SIGXFSZ,
// so that the file-size limit fails a write with EFBIG, taken by the writer's
// own write-failure path, instead of ending the process.
void ignore_if_default(int signal_number);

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
  // Consumes the console input handed out so far and closes the private pipe.
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  IoResult open_existing(const char* name, int name_length, Access access) override;
  IoResult read(Handle handle, char* buffer, int count) override;
  IoResult write(Handle handle, const char* buffer, int count) override;
  int close(Handle handle) override;
  IoResult seek_relative(Handle handle, std::int32_t offset) override;
  int command_tail(char* buffer, int capacity) override;
  // Handles 0 and 1 when they write to a pipe, a socket or a regular file
  // (never a terminal or another device, whose writes stay one per piece).
  bool may_gather_writes(Handle handle) override;
  // False for console input that is a regular file read ahead (it never
  // waits: its end is the end of input), or a pipe whose next bytes are in the
  // look-ahead copy or already in the pipe, or whose writers are all gone;
  // false for an opened regular file that no standard handle writes to; true
  // for everything else.
  bool read_may_wait(Handle handle) override;
  // Consumes the console input handed out so far (as the destructor does).
  void settle() override { settle_console_input(); }

  // The descriptor behind a handle for reading (-1 when the handle is not open).
  int descriptor_of(Handle handle) const;

 private:
  int console_output_descriptor();

  // The file behind a descriptor, as fstat(2) gave it.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
  };
  // The file behind standard descriptor 0 to 4 (false when it is not open),
  // asked of fstat(2) once: the program never moves a standard descriptor.
  bool standard_file(int descriptor, Identity& file);
  // Whether one of the standard descriptors 1 to 4 is on the file.
  bool standard_output_reaches(const Identity& file);
  // isatty(0), asked once: the console output and the console input are
  // each chosen once, at their first use.
  bool input_is_terminal();

  // How console input is read.
  enum class ConsoleInput : unsigned char { undecided, direct, from_file, from_pipe };
  static constexpr int kLookAhead = 4096;
  void choose_console_input();
  IoResult read_console_ahead(char* buffer, int count);
  // Consumes the bytes handed out from the look-ahead copy and forgets it.
  void settle_console_input();

  int files_[kMaxOpenFiles];
  Identity opened_[kMaxOpenFiles];       // the file of each open slot, from its open
  Identity standard_[kFirstFileHandle];  // the files of the standard descriptors, once asked
  signed char standard_known_[kFirstFileHandle] = {-1, -1, -1, -1,
                                                   -1};  // 1 open, 0 not, -1 not asked
  signed char input_terminal_ = -1;                      // isatty(0) once asked (-1: not yet)
  // may_gather_writes of descriptors 0 and 1 once asked (-1: not yet): the
  // gathered output asks once for each of handles 0 and 1, which mostly
  // share descriptor 1.
  signed char gathers_[2] = {-1, -1};
  char tail_[kTailCapacity] = {};
  int tail_length_ = 0;  // the whole tail, also when longer than kTailCapacity
  int console_output_ = -1;

  ConsoleInput console_input_ = ConsoleInput::undecided;
  int ahead_length_ = 0;       // bytes in the look-ahead copy
  int ahead_position_ = 0;     // bytes of it handed out (and not yet consumed)
  long long file_offset_ = 0;  // from_file: the offset of descriptor 0
  int peek_read_ = -1;         // from_pipe: the private pipe
  int peek_write_ = -1;
  char ahead_[kLookAhead];  // its first ahead_length_ bytes are the copy (never read beyond)
};

}  // namespace nf
