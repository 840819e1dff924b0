// Gathered output: a platform in front of another one that collects the
// writes on the standard output handles (0, the console output, and 1) and
// hands them on in blocks of up to kBlock bytes.
//
// Only a handle the platform below says may be gathered (a pipe, a socket or
// a regular file, never a terminal) is; every other write goes through at
// once, as before. Pending bytes are written before anything else happens:
// before a read that could wait (read_may_wait), before a write on another handle (so the order
// on every descriptor stays the same, whichever handles share one), before an
// open, a close or a seek, and on flush(). The bytes and their order on every
// handle are exactly those of one write per piece; only the number of write
// calls changes.
//
// A block that cannot be written (a closed pipe, a full disk) is dropped, its
// error (or a short count) is returned by the next write on the same handle,
// and that handle is written at once from then on.
#pragma once

#include "platform/platform.h"

namespace nf {

class BatchedOutput final : public Platform {
 public:
  static constexpr int kBlock = 4096;

  explicit BatchedOutput(Platform& below) : below_(below) {}
  // Writes what is pending.
  ~BatchedOutput() override { flush(); }
  BatchedOutput(const BatchedOutput&) = delete;
  BatchedOutput& operator=(const BatchedOutput&) = delete;

  // Writes the pending bytes (if any) on the platform below. Uses nothing
  // but the platform's write, so a signal handler may call it.
  void flush();
  // Bytes gathered and not yet written.
  int pending() const { return length_; }
  // Whether a block could not be written (in whole) during the run: its
  // bytes are lost, as a failed write per piece would have lost them, and
  // the run cannot have ended well, whether or not a later write said so.
  bool lost_output() const { return lost_; }

  IoResult open_existing(const char* name, int name_length, Access access) override;
  IoResult read(Handle handle, char* buffer, int count) override;
  IoResult write(Handle handle, const char* buffer, int count) override;
  int close(Handle handle) override;
  IoResult seek_relative(Handle handle, std::int32_t offset) override;
  int command_tail(char* buffer, int capacity) override;
  bool may_gather_writes(Handle handle) override { return below_.may_gather_writes(handle); }
  bool read_may_wait(Handle handle) override { return below_.read_may_wait(handle); }
  // Writes what is pending, then settles the platform below.
  void settle() override {
    flush();
    below_.settle();
  }

 private:
  enum class Mode : unsigned char { undecided, gathered, direct };
  bool gathers(Handle handle);

  Platform& below_;
  Mode mode_[2] = {Mode::undecided, Mode::undecided};  // handles 0 and 1
  int held_error_[2] = {0, 0};                         // a failed block's error, for the next write
  bool held_short_[2] = {false, false};                // a block was written in part
  Handle handle_ = -1;                                 // the handle of the pending bytes
  int length_ = 0;
  bool lost_ = false;
  char block_[kBlock];  // its first length_ bytes are the pending ones (never read beyond)
};

}  // namespace nf
