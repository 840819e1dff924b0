// The platform on POSIX file descriptors.
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nf {
namespace {

constexpr int kNoSuchFile = 2;
constexpr int kNoSuchPath = 3;
constexpr int kTooManyFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;

}  // namespace

int platform_error_from_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kNoSuchFile;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kNoSuchPath;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return 8;
    case ENXIO:
    case ENODEV:
      return 15;
    default:
      return 31;
  }
}

void ignore_if_default(int signal_number) {
  // One call (after an exec a signal is either ignored or takes the default
  // action); a handler of the process's own gets its action back at once.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  if (::sigaction(signal_number, &ignore, &before) != 0) return;
  const bool was_default_or_ignored =
      (before.sa_flags & SA_SIGINFO) == 0 &&
      (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN);
  if (!was_default_or_ignored) {
    (void)::sigaction(signal_number, &before, nullptr);
  }
}

WriteAllResult write_all(int descriptor, const char* bytes, std::size_t count) {
  WriteAllResult result;
  while (result.written < count) {
    const ssize_t n = ::write(descriptor, bytes + result.written, count - result.written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    result.written += static_cast<std::size_t>(n);
  }
  return result;
}

PosixPlatform::PosixPlatform() {
  for (int& descriptor : files_) descriptor = -1;
}

PosixPlatform::~PosixPlatform() {
  settle_console_input();
  if (peek_read_ >= 0) ::close(peek_read_);
  if (peek_write_ >= 0) ::close(peek_write_);
}

PosixPlatform::PosixPlatform(int argc, const char* const* argv) : PosixPlatform() {
  // One blank, then the arguments separated by single blanks.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const int length = static_cast<int>(std::strlen(argument));
    for (int k = -1; k < length; ++k) {
      const char c = k < 0 ? ' ' : argument[k];
      if (tail_length_ < kTailCapacity) tail_[tail_length_] = c;
      ++tail_length_;
    }
  }
}

int PosixPlatform::descriptor_of(Handle handle) const {
  if (handle >= 0 && handle < kFirstFileHandle) return handle;
  const int slot = handle - kFirstFileHandle;
  if (slot < 0 || slot >= kMaxOpenFiles) return -1;
  return files_[slot];
}

int PosixPlatform::console_output_descriptor() {
  if (console_output_ < 0) {
    bool writable_terminal = false;
    if (input_is_terminal()) {
      const int mode = ::fcntl(0, F_GETFL);
      writable_terminal = mode != -1 && (mode & O_ACCMODE) != O_RDONLY;
    }
    console_output_ = writable_terminal ? 0 : 1;
  }
  return console_output_;
}

bool PosixPlatform::input_is_terminal() {
  if (input_terminal_ < 0) input_terminal_ = ::isatty(0) == 1 ? 1 : 0;
  return input_terminal_ == 1;
}

bool PosixPlatform::standard_file(int descriptor, Identity& file) {
  signed char& known = standard_known_[descriptor];
  if (known < 0) {
    struct stat status;
    known = ::fstat(descriptor, &status) == 0 ? 1 : 0;
    if (known == 1) standard_[descriptor] = Identity{status.st_dev, status.st_ino, status.st_mode};
  }
  if (known == 1) file = standard_[descriptor];
  return known == 1;
}

bool PosixPlatform::standard_output_reaches(const Identity& file) {
  for (int descriptor = 1; descriptor < kFirstFileHandle; ++descriptor) {
    Identity other;
    if (standard_file(descriptor, other) && other.device == file.device &&
        other.inode == file.inode) {
      return true;
    }
  }
  return false;
}

namespace {

// Whether the folder part of a path (everything before its last "/") exists;
// a name without "/" is in the current folder, which does.
bool folder_exists(char* path) {
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path) return true;
  *slash = '\0';
  struct stat status;
  const bool exists = ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
  *slash = '/';
  return exists;
}

}  // namespace

IoResult PosixPlatform::open_existing(const char* name, int name_length, Access access) {
  // The file may be the console input's own data (a name of descriptor 0).
  settle_console_input();
  if (name_length < 0 || name_length > kMaxNameLength) return io_failed(kNoSuchPath);
  char path[kMaxNameLength + 1];
  std::memcpy(path, name, static_cast<std::size_t>(name_length));
  path[name_length] = '\0';
  // A NUL inside the name would silently shorten it.
  if (std::memchr(path, '\0', static_cast<std::size_t>(name_length)) != nullptr) {
    return io_failed(kNoSuchFile);
  }
  int slot = 0;
  while (slot < kMaxOpenFiles && files_[slot] >= 0) ++slot;
  if (slot == kMaxOpenFiles) return io_failed(kTooManyFiles);

  // A FIFO is opened for reading only. Opened for reading and writing, the
  // program would hold a write end itself and never see the FIFO's end after
  // its writer stops; opened for writing only, the open would wait for a
  // reader that never comes. Both are refused as access denied, without
  // opening the FIFO, so the last attempt (read only) opens it.
  if (access != Access::read_only) {
    struct stat named;
    if (::stat(path, &named) == 0 && S_ISFIFO(named.st_mode)) return io_failed(kAccessDenied);
  }

  int flags = O_CLOEXEC | O_NOCTTY;
  switch (access) {
    case Access::read_only:
      flags |= O_RDONLY;
      break;
    case Access::write_only:
      flags |= O_WRONLY;
      break;
    case Access::read_write:
      flags |= O_RDWR;
      break;
  }
  int descriptor = -1;
  do {
    descriptor = ::open(path, flags);  // never O_CREAT: existing files only
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    const int error = errno;
    // A missing folder on the way to the file is "no such path", a missing
    // file in an existing folder "no such file".
    if (error == ENOENT && !folder_exists(path)) return io_failed(kNoSuchPath);
    return io_failed(platform_error_from_errno(error));
  }

  // A descriptor below 5 would stand where a closed standard descriptor
  // belongs (0 to 4 are the standard handles): the file moves above them.
  if (descriptor < kFirstFileHandle) {
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, kFirstFileHandle);
    const int error = errno;
    ::close(descriptor);
    if (moved < 0) return io_failed(platform_error_from_errno(error));
    descriptor = moved;
  }

  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    const int error = platform_error_from_errno(errno);
    ::close(descriptor);
    return io_failed(error);
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    return io_failed(kAccessDenied);
  }
  files_[slot] = descriptor;
  opened_[slot] = Identity{status.st_dev, status.st_ino, status.st_mode};
  return io_succeeded(kFirstFileHandle + slot);
}

IoResult PosixPlatform::read(Handle handle, char* buffer, int count) {
  if (handle == 0) {
    if (console_input_ == ConsoleInput::undecided) choose_console_input();
    if (console_input_ != ConsoleInput::direct) return read_console_ahead(buffer, count);
  } else {
    settle_console_input();
  }
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return io_failed(kInvalidHandle);
  if (count <= 0) return io_succeeded(0);
  for (;;) {
    const ssize_t n = ::read(descriptor, buffer, static_cast<std::size_t>(count));
    if (n >= 0) return io_succeeded(static_cast<std::int32_t>(n));
    if (errno != EINTR) return io_failed(platform_error_from_errno(errno));
  }
}

IoResult PosixPlatform::write(Handle handle, const char* buffer, int count) {
  // The standard output handles cannot reach the console input's data (a
  // regular file also open on them is read byte by byte); a file can.
  if (handle >= kFirstFileHandle) settle_console_input();
  const int descriptor = handle == 0 ? console_output_descriptor() : descriptor_of(handle);
  if (descriptor < 0) return io_failed(kInvalidHandle);
  if (count <= 0) {
    // A write of nothing cuts a regular file at its position.
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return io_failed(platform_error_from_errno(errno));
    if (!S_ISREG(status.st_mode)) return io_succeeded(0);
    const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(descriptor, position) != 0) {
      return io_failed(platform_error_from_errno(errno));
    }
    return io_succeeded(0);
  }
  // A write that stops early without an error (a full disk) is returned as
  // the shorter count.
  const WriteAllResult result = write_all(descriptor, buffer, static_cast<std::size_t>(count));
  if (result.written == 0 && result.error != 0) {
    return io_failed(platform_error_from_errno(result.error));
  }
  return io_succeeded(static_cast<std::int32_t>(result.written));
}

int PosixPlatform::close(Handle handle) {
  // The standard handles belong to the process and stay open.
  if (handle < kFirstFileHandle) return kInvalidHandle;
  const int slot = handle - kFirstFileHandle;
  if (slot >= kMaxOpenFiles || files_[slot] < 0) return kInvalidHandle;
  const int descriptor = files_[slot];
  files_[slot] = -1;
  // The descriptor is released even when close reports an error.
  return ::close(descriptor) == 0 ? 0 : platform_error_from_errno(errno);
}

IoResult PosixPlatform::seek_relative(Handle handle, std::int32_t offset) {
  settle_console_input();
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return io_failed(kInvalidHandle);
  const off_t position = ::lseek(descriptor, offset, SEEK_CUR);
  if (position < 0) return io_failed(platform_error_from_errno(errno));
  return io_succeeded(static_cast<std::int32_t>(position));
}

// --- console input --------------------------------------------------------

void PosixPlatform::choose_console_input() {
  console_input_ = ConsoleInput::direct;
  Identity input;
  if (input_is_terminal() || !standard_file(0, input)) return;
  if (S_ISREG(input.mode)) {
    // Output written to the same file could land where the input is read.
    if (standard_output_reaches(input)) return;
    const off_t offset = ::lseek(0, 0, SEEK_CUR);
    if (offset < 0) return;
    file_offset_ = offset;
    console_input_ = ConsoleInput::from_file;
  } else if (S_ISFIFO(input.mode)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // Kept above the descriptors of the standard handles 0 to 4, which are
    // used as they are.
    peek_read_ = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    peek_write_ = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);
    ::close(ends[1]);
    if (peek_read_ < 0 || peek_write_ < 0) return;
    console_input_ = ConsoleInput::from_pipe;
  }
}

IoResult PosixPlatform::read_console_ahead(char* buffer, int count) {
  if (count <= 0) return io_succeeded(0);
  if (ahead_position_ == ahead_length_) {
    settle_console_input();
    ssize_t n = 0;
    if (console_input_ == ConsoleInput::from_file) {
      do {
        n = ::pread(0, ahead_, kLookAhead, static_cast<off_t>(file_offset_));
      } while (n < 0 && errno == EINTR);
    } else {
      // A copy of what the pipe holds (waiting as read would), left in it.
      do {
        n = ::tee(0, peek_write_, kLookAhead, 0);
      } while (n < 0 && errno == EINTR);
      ssize_t copied = 0;
      while (n > 0 && copied < n) {
        const ssize_t part =
            ::read(peek_read_, ahead_ + copied, static_cast<std::size_t>(n - copied));
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) return io_failed(platform_error_from_errno(part < 0 ? errno : EIO));
        copied += part;
      }
    }
    if (n < 0) return io_failed(platform_error_from_errno(errno));
    if (n == 0) return io_succeeded(0);
    ahead_length_ = static_cast<int>(n);
  }
  int take = ahead_length_ - ahead_position_;
  if (take > count) take = count;
  if (take == 1) {
    *buffer = ahead_[ahead_position_];  // the units mostly ask for one byte
  } else {
    std::memcpy(buffer, ahead_ + ahead_position_, static_cast<std::size_t>(take));
  }
  ahead_position_ += take;
  return io_succeeded(take);
}

void PosixPlatform::settle_console_input() {
  const int consumed = ahead_position_;
  ahead_position_ = 0;
  ahead_length_ = 0;
  if (consumed == 0) return;
  if (console_input_ == ConsoleInput::from_file) {
    const off_t offset = ::lseek(0, consumed, SEEK_CUR);
    file_offset_ = offset >= 0 ? offset : file_offset_ + consumed;
    return;
  }
  // The bytes handed out are still at the head of the pipe: take them now.
  int taken = 0;
  while (taken < consumed) {
    const ssize_t n = ::read(0, ahead_, static_cast<std::size_t>(consumed - taken));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    taken += static_cast<int>(n);
  }
}

bool PosixPlatform::read_may_wait(Handle handle) {
  if (handle >= kFirstFileHandle) {
    // A regular file never waits; unless output may land in it.
    if (descriptor_of(handle) < 0) return true;
    const Identity& file = opened_[handle - kFirstFileHandle];
    if (!S_ISREG(file.mode)) return true;
    return standard_output_reaches(file);
  }
  if (handle != 0) return true;
  if (console_input_ == ConsoleInput::undecided) choose_console_input();
  if (console_input_ == ConsoleInput::from_file) return false;
  if (console_input_ != ConsoleInput::from_pipe) return true;
  if (ahead_position_ < ahead_length_) return false;
  // The bytes handed out are still at the head of the pipe until taken: only
  // more than those are new input.
  int in_pipe = 0;
  if (::ioctl(0, FIONREAD, &in_pipe) == 0 && in_pipe > ahead_position_) return false;
  pollfd input = {0, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&input, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // No writer left (or a broken descriptor): the read returns at once.
  return !(ready == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
}

bool PosixPlatform::may_gather_writes(Handle handle) {
  if (handle != 0 && handle != 1) return false;
  // Handle 0 writes to descriptor 1 too unless standard input is a terminal
  // open for writing: the answer for a descriptor is found once.
  const int descriptor = handle == 0 ? console_output_descriptor() : 1;
  signed char& gathers = gathers_[descriptor];
  if (gathers < 0) {
    const int mode = ::fcntl(descriptor, F_GETFL);
    Identity file;
    const bool writable = mode != -1 && (mode & O_ACCMODE) != O_RDONLY;
    gathers = writable && standard_file(descriptor, file) &&
                      (S_ISFIFO(file.mode) || S_ISSOCK(file.mode) || S_ISREG(file.mode))
                  ? 1
                  : 0;
  }
  return gathers == 1;
}

int PosixPlatform::command_tail(char* buffer, int capacity) {
  int stored = tail_length_ < kTailCapacity ? tail_length_ : kTailCapacity;
  if (stored > capacity) stored = capacity;
  if (stored > 0) std::memcpy(buffer, tail_, static_cast<std::size_t>(stored));
  return tail_length_;
}

}  // namespace nf
