// The platform of a measurement file read as it comes.
#include "report/reading/text_platform.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nf::report {

namespace {
constexpr int kInvalidHandle = 6;
constexpr int kAccessDenied = 5;
constexpr int kTooManyFiles = 4;
constexpr int kReadFault = 30;
constexpr std::size_t kPieceBytes = 65536;
}  // namespace

TextPlatform::TextPlatform(int descriptor, LayoutScanner& scanner)
    : descriptor_(descriptor), scanner_(scanner), input_(kPieceBytes) {}

IoResult TextPlatform::open_existing(const char*, int, Access access) {
  if (access != Access::read_only) return io_failed(kAccessDenied);
  if (file_open_) return io_failed(kTooManyFiles);
  file_open_ = true;
  return io_succeeded(kFileHandle);
}

// Reads the next piece of the descriptor through the scanner; false at the
// end, after a read error or a refusal of the scanner.
bool TextPlatform::fill() {
  pending_.clear();
  taken_ = 0;
  while (pending_.empty() && !ended_) {
    const ssize_t n = ::read(descriptor_, input_.data(), input_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left in non-blocking mode: wait until it has bytes.
      pollfd ready{descriptor_, POLLIN, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n < 0) {
      read_error_ = errno;
      ended_ = true;
      break;
    }
    if (n == 0) {
      ended_ = true;
      if (!scanner_.finish(pending_)) pending_.clear();
      break;
    }
    if (!scanner_.take(std::string_view(input_.data(), static_cast<std::size_t>(n)), pending_)) {
      pending_.clear();
      ended_ = true;
    }
  }
  return !pending_.empty();
}

IoResult TextPlatform::read(Handle handle, char* buffer, int count) {
  if (handle == 0) return io_succeeded(0);
  if (handle != kFileHandle || !file_open_) return io_failed(kInvalidHandle);
  if (given_back_) return io_succeeded(0);
  if (taken_ == pending_.size() && !fill()) {
    if (read_error_ != 0 || scanner_.error()) return io_failed(kReadFault);
    return io_succeeded(0);
  }
  const std::size_t n =
      std::min(static_cast<std::size_t>(std::max(count, 0)), pending_.size() - taken_);
  std::memcpy(buffer, pending_.data() + taken_, n);
  taken_ += n;
  lines_before_previous_ = lines_before_last_;
  lines_before_last_ = lines_handed_;
  lines_handed_ += static_cast<long>(std::count(buffer, buffer + n, '\n'));
  return io_succeeded(static_cast<std::int32_t>(n));
}

long TextPlatform::line_of(std::uint16_t counted) const {
  // At least as many lines were begun as line feeds handed out before the
  // block before the last one, and fewer than 65536 more.
  const long low = lines_before_previous_;
  return low +
         static_cast<long>(static_cast<std::uint16_t>(counted - static_cast<std::uint16_t>(low)));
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
  if (handle != kFileHandle || !file_open_) return io_failed(kInvalidHandle);
  // Only the unread input a closing unit gives back comes here; nothing is
  // read after it.
  if (offset > 0) return io_failed(kInvalidHandle);
  given_back_ = true;
  return io_succeeded(0);
}

int TextPlatform::command_tail(char*, int) {
  return 0;
}

}  // namespace nf::report
