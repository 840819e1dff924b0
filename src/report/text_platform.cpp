// The platform of one text in memory.
#include "report/text_platform.h"

#include <algorithm>
#include <cstring>

namespace nf::report {

namespace {
// Serves one text through two independent read positions, one for handle 0 and one for
// kFileHandle, which must be open to be used. One file can be open at a time.
constexpr int kInvalidHandle = 6;
constexpr int kAccessDenied = 5;
constexpr int kTooManyFiles = 4;
}  // namespace

IoResult TextPlatform::open_existing(const char*, int, Access access) {
  if (access != Access::read_only) return io_failed(kAccessDenied);
  if (file_open_) return io_failed(kTooManyFiles);
  file_open_ = true;
  // Each open starts again at the first byte; the console position stays where it was.
  file_ = 0;
  return io_succeeded(kFileHandle);
}

IoResult TextPlatform::read(Handle handle, char* buffer, int count) {
  if (handle != 0 && !(handle == kFileHandle && file_open_)) return io_failed(kInvalidHandle);
  std::size_t& at = position_of(handle);
  // A negative count reads nothing. Clamping the position keeps the unsigned subtraction from
  // wrapping: position 12 in 10 bytes leaves 0.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)),
                                 text_.size() - std::min(at, text_.size()));
  if (n > 0) std::memcpy(buffer, text_.data() + at, n);
  at += n;
  return io_succeeded(static_cast<std::int32_t>(n));
}

IoResult TextPlatform::write(Handle, const char*, int count) {
  return io_succeeded(count);
}

int TextPlatform::close(Handle handle) {
  if (handle == kFileHandle && file_open_) {
    file_open_ = false;
    return 0;
  }
  return kInvalidHandle;
}

IoResult TextPlatform::seek_relative(Handle handle, std::int32_t offset) {
  if (handle != 0 && !(handle == kFileHandle && file_open_)) return io_failed(kInvalidHandle);
  std::size_t& at = position_of(handle);
  const long long to = static_cast<long long>(at) + offset;
  // A seek before the start fails with the position unchanged; one past the end is accepted, and
  // later reads return 0 bytes.
  if (to < 0) return io_failed(kInvalidHandle);
  at = static_cast<std::size_t>(to);
  return io_succeeded(static_cast<std::int32_t>(std::min<long long>(to, INT32_MAX)));
}

int TextPlatform::command_tail(char*, int) {
  return 0;
}

}  // namespace nf::report
