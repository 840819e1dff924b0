// Input files: checked without blocking, opened on descriptors of 5 and
// up, read line by line in bounded memory (input_files.h).
#include "report/reading/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report/vocabulary/text_words.h"

namespace nf::report {
namespace {

// Descriptors the report opens are moved to 5 and up, so that none of them
// is ever taken for standard input, output or error (0 to 2) or the
// auxiliary and printer handles (3, 4) when one of those is closed.
constexpr int kLowestOwnDescriptor = 5;

// F_DUPFD_CLOEXEC takes the lowest free descriptor from 5 up: if open returned 3, the file moves
// to 5 or the next free one and 3 is closed. A negative fd passes through with errno untouched.
int moved_up(int fd) {
  if (fd < 0 || fd >= kLowestOwnDescriptor) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kLowestOwnDescriptor);
  // close may overwrite errno, and callers report the duplication's error from it when moved is
  // -1.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

InputError refused(const std::string& shown, const std::string& what) {
  return report::refused(shown, 0, what);
}

}  // namespace

// Device and inode are kept together because an inode number is unique only within one file
// system.
FileIdentity identity_of(const struct stat& info) {
  FileIdentity id;
  id.known = true;
  id.device = static_cast<std::uint64_t>(info.st_dev);
  id.inode = static_cast<std::uint64_t>(info.st_ino);
  return id;
}

// Takes over fd: a descriptor below 5 is closed even when duplicating it fails, so the caller may
// use only the returned one.
int own_descriptor(int fd) {
  return moved_up(fd);
}

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISSOCK(mode)) return FileKind::socket;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISBLK(mode)) return FileKind::block_device;
  return FileKind::other;
}

// Retries when a signal interrupts the open. A result of -1 can come from the open or from the
// move to a higher descriptor; errno tells why in both cases.
int open_up(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return moved_up(fd);
}

// The kind is looked up by path first, so that something found not to be a regular file is never
// opened. Such a path returns with its kind set, no error and no identity filled in.
InputCheck check_input_file(const std::string& path) {
  InputCheck check;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    check.error = errno;
    return check;
  }
  check.kind = kind_of_mode(info.st_mode);
  if (check.kind != FileKind::regular) return check;
  // The path may have come to name a FIFO since the stat; O_NONBLOCK keeps the open from waiting
  // for a writer.
  const int fd = open_up(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    check.error = errno;
    return check;
  }
  // Kind and identity are taken from the open descriptor, so both describe the same file even if
  // the path was replaced after the stat.
  if (::fstat(fd, &info) != 0) {
    check.error = errno;
  } else {
    check.kind = kind_of_mode(info.st_mode);
    check.identity = identity_of(info);
  }
  ::close(fd);
  return check;
}

std::string not_a_regular_file(FileKind kind) {
  switch (kind) {
    case FileKind::regular:
      return "is a regular file";
    case FileKind::directory:
      return "is a directory, not a regular file";
    case FileKind::fifo:
      return "is a FIFO (named pipe), not a regular file";
    case FileKind::socket:
      return "is a socket, not a regular file";
    case FileKind::character_device:
      return "is a character device, not a regular file";
    case FileKind::block_device:
      return "is a block device, not a regular file";
    case FileKind::other:
      break;
  }
  return "is not a regular file";
}

// When descriptor 0 is closed, fstat fails and the default identity is returned.
FileIdentity standard_input_identity() {
  struct stat info;
  if (::fstat(0, &info) != 0) return FileIdentity{};
  return identity_of(info);
}

// Chunks are gathered into lines and each line is handed to the visitor, numbered from 1. The text
// it receives is a view into a buffer reused for the next line, so it must not be kept after the
// call. A refusal by the visitor stops the reading and is returned.
InputError read_lines(const std::string& path, const std::string& shown, const LineVisitor& each) {
  const InputCheck check = check_input_file(path);
  if (check.error != 0) {
    return refused(shown, std::string("cannot be read (") + std::strerror(check.error) + ")");
  }
  if (check.kind != FileKind::regular) return refused(shown, not_a_regular_file(check.kind));
  const int fd = open_up(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return refused(shown, std::string("cannot be read (") + std::strerror(errno) + ")");
  struct stat info;
  // The check closed its own descriptor, so this is a second open; comparing identities ensures
  // that the file read is the one checked.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !identity_of(info).same_as(check.identity)) {
    ::close(fd);
    return refused(shown, "changed while it was read");
  }
  // A line may hold kMaxLineBytes bytes besides its line end: the CR of a
  // CR LF and, on the first line, a byte-order mark are no part of it.
  std::string line;
  long number = 1;
  const auto too_long = [&shown, &number] {
    return refused(shown, "line " + std::to_string(number) + ": longer than " +
                              std::to_string(kMaxLineBytes) + " bytes");
  };
  const auto deliver = [&](bool ended) {
    std::string_view text = line;
    if (number == 1) text = without_byte_order_mark(text);
    // A CR counts as part of the line end only before an LF. It is left out of the length but
    // stays in the text given to the visitor.
    const bool cr = ended && !text.empty() && text.back() == '\r';
    if (text.size() - (cr ? 1 : 0) > kMaxLineBytes) return too_long();
    return each(text, number, ended);
  };
  std::vector<char> buffer(kMaxLineBytes);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int saved = errno;
      ::close(fd);
      return refused(shown, std::string("cannot be read (") + std::strerror(saved) + ")");
    }
    if (got == 0) break;
    const char* at = buffer.data();
    const char* const end = at + got;
    while (at < end) {
      const char* lf =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      const char* stop = lf != nullptr ? lf : end;
      // A coarse bound applied before appending, so that a file without line ends cannot grow the
      // line without limit. It leaves room for a CR and a byte-order mark; deliver makes the exact
      // test, refusing for instance kMaxLineBytes + 1 bytes that do not end in CR.
      const std::size_t room = kMaxLineBytes + 1 + (number == 1 ? kByteOrderMark.size() : 0);
      if (line.size() + static_cast<std::size_t>(stop - at) > room) {
        ::close(fd);
        return too_long();
      }
      line.append(at, stop);
      at = stop;
      // No line end in the rest of the chunk: the partial line is kept and the next read continues
      // it.
      if (lf == nullptr) break;
      ++at;
      const InputError error = deliver(true);
      if (error) {
        ::close(fd);
        return error;
      }
      line.clear();
      ++number;
    }
  }
  ::close(fd);
  // A last line without LF is delivered with ended false. A file that ends in LF yields no extra
  // empty line, and an empty file never calls the visitor.
  if (!line.empty()) return deliver(false);
  return InputError{};
}

}  // namespace nf::report
