// Gathered output on the standard output handles.
#include "platform/batched_output.h"

#include <cstring>

namespace nf {

bool BatchedOutput::gathers(Handle handle) {
  if (handle != 0 && handle != 1) return false;
  Mode& mode = mode_[handle];
  if (mode == Mode::undecided) {
    mode = below_.may_gather_writes(handle) ? Mode::gathered : Mode::direct;
  }
  return mode == Mode::gathered;
}

void BatchedOutput::flush() {
  if (length_ == 0) return;
  const Handle handle = handle_;
  const int count = length_;
  length_ = 0;
  const IoResult result = below_.write(handle, block_, count);
  if (result.error == 0 && result.value == count) return;
  lost_ = true;
  // The bytes are lost as a write per piece would have lost them; the next
  // write on the handle says so, and the handle is written at once from now.
  if (handle == 0 || handle == 1) {
    held_error_[handle] = result.error;
    held_short_[handle] = result.error == 0;
    mode_[handle] = Mode::direct;
  }
}

IoResult BatchedOutput::write(Handle handle, const char* buffer, int count) {
  if (handle != handle_) flush();
  if (handle == 0 || handle == 1) {
    if (held_error_[handle] != 0) {
      const int error = held_error_[handle];
      held_error_[handle] = 0;
      return io_failed(error);
    }
    if (held_short_[handle]) {
      held_short_[handle] = false;
      return io_succeeded(0);
    }
  }
  if (count <= 0 || !gathers(handle)) {
    flush();
    return below_.write(handle, buffer, count);
  }
  handle_ = handle;
  int left = count;
  while (left > 0) {
    int take = kBlock - length_;
    if (take > left) take = left;
    std::memcpy(block_ + length_, buffer, static_cast<std::size_t>(take));
    length_ += take;
    buffer += take;
    left -= take;
    if (length_ == kBlock) {
      flush();
      if (mode_[handle] == Mode::direct) {
        // The block failed: this write reports it, and its rest is dropped.
        const int error = held_error_[handle];
        held_error_[handle] = 0;
        held_short_[handle] = false;
        return error != 0 ? io_failed(error) : io_succeeded(0);
      }
    }
  }
  return io_succeeded(count);
}

IoResult BatchedOutput::open_existing(const char* name, int name_length, Access access) {
  flush();
  return below_.open_existing(name, name_length, access);
}

IoResult BatchedOutput::read(Handle handle, char* buffer, int count) {
  // Bytes already in hand are read without waiting, so nobody can be waiting
  // for the pending output first; any other read writes it. (With nothing
  // pending there is nothing to decide.)
  if (length_ > 0 && below_.read_may_wait(handle)) flush();
  return below_.read(handle, buffer, count);
}

int BatchedOutput::close(Handle handle) {
  flush();
  return below_.close(handle);
}

IoResult BatchedOutput::seek_relative(Handle handle, std::int32_t offset) {
  flush();
  return below_.seek_relative(handle, offset);
}

int BatchedOutput::command_tail(char* buffer, int capacity) {
  return below_.command_tail(buffer, capacity);
}

}  // namespace nf
