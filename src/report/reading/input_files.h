// Input files of noisefit-report: the checks of a file before it is read
// (never blocking), the descriptors the program opens, and reading a text
// file line by line in bounded memory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "report/vocabulary/input_error.h"

namespace nf::report {

// Longest line of a text file read line by line (--merge-s2p's IN), in bytes
// without the line end.
inline constexpr std::size_t kMaxLineBytes = 65536;

struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool same_as(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

enum class FileKind { regular, directory, fifo, socket, character_device, block_device, other };

// The kind of file a stat mode names.
FileKind kind_of_mode(mode_t mode);

// Opens path (open(2)'s flags, O_CLOEXEC added, EINTR retried) on a
// descriptor of 5 or above: never one of the standard handles 0 to 4, even
// when one of them is closed. -1 with errno when it cannot be opened.
int open_up(const char* path, int flags, mode_t mode = 0);

// fd moved to a descriptor of 5 or above (fd itself closed); fd as it is
// when it is one already or negative. -1 with errno when it cannot be moved.
int own_descriptor(int fd);

// The device and inode of a file's status.
FileIdentity identity_of(const struct stat& info);

// An input file is read only when it is a regular file. The check never
// blocks: stat, then open with O_NONBLOCK and fstat (the file opened is the
// one whose kind decides).
struct InputCheck {
  int error = 0;  // errno of stat or open; 0 when the file could be looked at
  FileKind kind = FileKind::other;
  FileIdentity identity;
  bool readable() const { return error == 0 && kind == FileKind::regular; }
};
InputCheck check_input_file(const std::string& path);

// What a refusal says of a file that is not a regular file ("is a
// directory", ...).
std::string not_a_regular_file(FileKind kind);

// The file behind standard input (unknown when descriptor 0 is closed).
FileIdentity standard_input_identity();

// Reads a regular file line by line, in bounded memory: each line, without
// its line feed, goes to each with its number (1 = first) and whether a line
// feed ended it. A line longer than kMaxLineBytes is refused (status 2) with
// its number. The refusals name the file as shown.
using LineVisitor = std::function<InputError(std::string_view line, long number, bool ended)>;
InputError read_lines(const std::string& path, const std::string& shown, const LineVisitor& each);

}  // namespace nf::report
