// A platform held in memory, for tests.
#include "support/memory_platform.h"

#include <algorithm>
#include <cstring>

namespace nf {

void MemoryPlatform::set_input(std::string bytes) {
  input_ = std::move(bytes);
  input_position_ = 0;
}

// Adding a name again replaces its bytes and flags. A handle already open on it keeps its position
// but reads the new bytes, since handles find files by name.
void MemoryPlatform::add_file(const std::string& name, std::string bytes, bool read_only) {
  File& file = files_[name];
  file.bytes = std::move(bytes);
  file.read_only = read_only;
  file.directory = false;
  file.added = true;
}

void MemoryPlatform::add_directory(const std::string& name) {
  File& file = files_[name];
  file.directory = true;
  file.added = true;
}

void MemoryPlatform::set_command_tail(std::string tail) {
  tail_ = std::move(tail);
}

// Holds only writes to handles below kFirstFileHandle; bytes written through a file handle go to
// the file, where file_contents finds them.
std::string MemoryPlatform::output(Handle handle) const {
  const auto found = outputs_.find(handle);
  return found == outputs_.end() ? std::string() : found->second;
}

std::string MemoryPlatform::file_contents(const std::string& name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? std::string() : found->second.bytes;
}

bool MemoryPlatform::has_file(const std::string& name) const {
  return files_.count(name) != 0;
}

// open_existing inserts no entry, and read and write index files_ only by names it has found, so
// the count stays 0 unless some new path adds an entry without setting added.
int MemoryPlatform::files_created() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(),
                                        [](const auto& entry) { return !entry.second.added; }));
}

int MemoryPlatform::open_handle_count() const {
  return static_cast<int>(open_.size());
}

void MemoryPlatform::fail_writes(Handle handle, int error) {
  write_errors_[handle] = error;
}
void MemoryPlatform::short_writes(Handle handle) {
  short_writes_[handle] = true;
}
void MemoryPlatform::fail_reads(Handle handle, int error) {
  read_errors_[handle] = error;
}

std::vector<std::string> MemoryPlatform::write_calls(Handle handle) const {
  const auto found = write_calls_.find(handle);
  return found == write_calls_.end() ? std::vector<std::string>() : found->second;
}

std::vector<int> MemoryPlatform::read_requests(Handle handle) const {
  const auto found = read_requests_.find(handle);
  return found == read_requests_.end() ? std::vector<int>() : found->second;
}

IoResult MemoryPlatform::open_existing(const char* name, int name_length, Access access) {
  open_attempts_.push_back(access);
  const std::string key(name, static_cast<std::size_t>(name_length));
  const auto found = files_.find(key);
  if (found == files_.end()) {
    // For a missing "d/m.dat" the error is 3 unless "d" was added as a directory, and 2 if it was.
    // A name without a slash gives 2.
    const std::size_t slash = key.rfind('/');
    if (slash != std::string::npos) {
      const auto folder = files_.find(key.substr(0, slash));
      if (folder == files_.end() || !folder->second.directory) return io_failed(3);
    }
    return io_failed(2);
  }
  if (found->second.directory) return io_failed(5);
  if (found->second.read_only && access != Access::read_only) return io_failed(5);
  // The lowest free number from 5 up is taken, so a closed handle's number is reused. Errors set
  // by number can therefore be set before the open, and they outlast a close.
  Handle handle = kFirstFileHandle;
  while (open_.count(handle) != 0) ++handle;
  OpenFile& file = open_[handle];
  file.name = key;
  file.position = 0;
  file.access = access;
  return io_succeeded(handle);
}

IoResult MemoryPlatform::read(Handle handle, char* buffer, int count) {
  // Recorded before any check, so failed reads are listed too.
  read_requests_[handle].push_back(count);
  const auto error = read_errors_.find(handle);
  if (error != read_errors_.end()) return io_failed(error->second);
  std::string* source = nullptr;
  std::size_t* position = nullptr;
  if (handle == 0) {
    source = &input_;
    position = &input_position_;
  } else {
    const auto found = open_.find(handle);
    if (found == open_.end()) return io_failed(6);
    if (found->second.access == Access::write_only)
      return io_failed(6);  // as read(2) answers EBADF
    source = &files_[found->second.name].bytes;
    position = &found->second.position;
  }
  // The end of the data is a success with 0 bytes, also when a seek has left the position beyond
  // it. With 10 bytes, position 8 and count 5, the read returns 2.
  if (count <= 0 || *position >= source->size()) return io_succeeded(0);
  const std::size_t n = std::min(static_cast<std::size_t>(count), source->size() - *position);
  std::memcpy(buffer, source->data() + *position, n);
  *position += n;
  return io_succeeded(static_cast<std::int32_t>(n));
}

bool MemoryPlatform::may_gather_writes(Handle handle) {
  if (!gather_standard_output) return false;
  return handle == 1 || (handle == 0 && !console_is_terminal);
}

IoResult MemoryPlatform::write(Handle handle, const char* buffer, int count) {
  // An injected error is looked up under the handle as passed, before handle 0 is mapped to 1, and
  // such a write leaves no entry in write_calls_.
  const auto error = write_errors_.find(handle);
  if (error != write_errors_.end()) return io_failed(error->second);
  int n = count;
  if (short_writes_.count(handle) != 0 && n > 0) --n;
  const Handle shown = handle == 0 && !console_is_terminal ? 1 : handle;
  // Recorded before the handle is checked, so a write on an unopened handle is listed although it
  // fails with 6.
  write_calls_[shown].emplace_back(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
  if (handle >= kFirstFileHandle) {
    const auto found = open_.find(handle);
    if (found == open_.end()) return io_failed(6);
    if (found->second.access == Access::read_only)
      return io_failed(6);  // as write(2) answers EBADF
    std::string& bytes = files_[found->second.name].bytes;
    std::size_t& position = found->second.position;
    if (n <= 0) {
      // A write of 0 bytes cuts the file at the position and never lengthens it. The test is on
      // count, not n, because a 1-byte write made short also has n == 0 and must not cut.
      if (count <= 0) bytes.resize(std::min(bytes.size(), position));
      return io_succeeded(0);
    }
    // After a seek beyond the end, the gap is filled with zero bytes; replace would throw if the
    // position lay past the size.
    if (bytes.size() < position) bytes.resize(position, '\0');
    // Overwrites what lies under the new bytes and appends the rest: with 10 bytes, position 8 and
    // n 5, two bytes are replaced by five and the size becomes 13.
    bytes.replace(position, std::min(bytes.size() - position, static_cast<std::size_t>(n)), buffer,
                  static_cast<std::size_t>(n));
    position += static_cast<std::size_t>(n);
    return io_succeeded(n);
  }
  if (handle < 0) return io_failed(6);
  if (n > 0) outputs_[shown].append(buffer, static_cast<std::size_t>(n));
  return io_succeeded(n);
}

int MemoryPlatform::close(Handle handle) {
  if (open_.erase(handle) == 0) return 6;
  return 0;
}

// The sum is taken in 64 bits so that it cannot wrap. From position 10, offset -4 gives 6, while
// -11 fails with 31 and leaves the position alone. Going past the end is allowed.
IoResult MemoryPlatform::seek_relative(Handle handle, std::int32_t offset) {
  seeks_.push_back(offset);
  const auto found = open_.find(handle);
  if (found == open_.end()) return io_failed(6);
  const std::int64_t target = static_cast<std::int64_t>(found->second.position) + offset;
  if (target < 0) return io_failed(31);
  found->second.position = static_cast<std::size_t>(target);
  return io_succeeded(static_cast<std::int32_t>(target));
}

// Returns the full length even when fewer bytes fit, so the caller can detect a cut: a tail of 10
// with capacity 8 stores 8 and returns 10. No terminator is written.
int MemoryPlatform::command_tail(char* buffer, int capacity) {
  const int length = static_cast<int>(tail_.size());
  const int stored = std::min(length, capacity);
  if (stored > 0) std::memcpy(buffer, tail_.data(), static_cast<std::size_t>(stored));
  return length;
}

}  // namespace nf
