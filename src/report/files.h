// The files of noisefit-report other than the measurement file's reading:
// the checks of an input file, reading a text file line by line, and writing
// the outputs all or nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/measurements.h"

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

// An output file to write: the option that names it, its path, its bytes.
struct OutputFile {
  std::string option;
  std::string path;
  std::string bytes;
};

// A file that is read and therefore never written: as named in messages.
struct KeptFile {
  std::string shown;
  FileIdentity identity;
};

// Writes every output, or none. First every output is checked, before any is
// written: it is refused (status 2) when it exists and force is not given (a
// symbolic link too, dangling or not), when it is a directory, FIFO, socket
// or device, when it is one of the kept files or the same file as another
// output (by device and inode, and for a file not yet there by its folder and
// name). Then each is written to a temporary file in its folder and synced;
// only when all are complete are they renamed over their targets (a
// symbolic link is replaced itself, never written through). A failure (a
// full disk, the file-size limit, a write error, a signal) removes the
// temporaries and leaves every target as it was. before_placing, when
// given, runs once every temporary is complete and before the first rename
// (with no outputs: at once); when it refuses, the temporaries are removed and
// its refusal returned, every target as it was. So standard output's report
// is written before any output is put in place.
using BeforePlacing = std::function<InputError()>;
InputError write_outputs(const std::vector<OutputFile>& outputs, bool force,
                         const std::vector<KeptFile>& kept,
                         const BeforePlacing& before_placing = {});

}  // namespace nf::report
