// A platform held in memory, for tests: console input from a string, files
// from a table, every write recorded per handle.
//
// Writes to handle 0 are recorded on handle 1, as on a process whose
// standard input is not a terminal, unless console_is_terminal is set. The
// platform never creates a file: open_existing of an unknown name fails with
// 2 (or 3 when the name's directory is unknown), a directory fails with 5,
// and so does a read-only file opened for writing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nf {

class MemoryPlatform final : public Platform {
 public:
  static constexpr int kFirstFileHandle = 5;

  void set_input(std::string bytes);
  void add_file(const std::string& name, std::string bytes, bool read_only = false);
  void add_directory(const std::string& name);
  void set_command_tail(std::string tail);

  // Everything written on a handle (handle 0's writes appear on handle 1
  // unless console_is_terminal).
  std::string output(Handle handle) const;
  std::string file_contents(const std::string& name) const;
  bool has_file(const std::string& name) const;
  // Files that exist now but were not added by the test.
  int files_created() const;
  int open_handle_count() const;

  // Every later write on the handle fails with error.
  void fail_writes(Handle handle, int error);
  // Every later write on the handle writes one byte less than asked.
  void short_writes(Handle handle);
  // Every later read on the handle fails with error.
  void fail_reads(Handle handle, int error);

  // The bytes of every write call on a handle, in order, a 0-byte write
  // included (keyed like output: handle 0 on 1 unless console_is_terminal).
  std::vector<std::string> write_calls(Handle handle) const;
  // The byte counts asked for by the read calls on a handle, in order.
  std::vector<int> read_requests(Handle handle) const;
  // The access of every open_existing call, in order.
  const std::vector<Access>& open_attempts() const { return open_attempts_; }
  // The offsets of every seek_relative call, in order.
  const std::vector<std::int32_t>& seeks() const { return seeks_; }

  bool console_is_terminal = false;
  // Lets the run gather the writes on handles 0 and 1 into blocks, as on a
  // process whose standard output is a pipe (handle 0 only while the console
  // is no terminal).
  bool gather_standard_output = false;
  // Console input is in hand (as a regular file's is): reading it, or a
  // file, never waits, so gathered output need not be written before it.
  bool console_input_in_hand = false;

  IoResult open_existing(const char* name, int name_length, Access access) override;
  IoResult read(Handle handle, char* buffer, int count) override;
  IoResult write(Handle handle, const char* buffer, int count) override;
  int close(Handle handle) override;
  IoResult seek_relative(Handle handle, std::int32_t offset) override;
  int command_tail(char* buffer, int capacity) override;
  bool may_gather_writes(Handle handle) override;
  bool read_may_wait(Handle handle) override {
    return (handle != 0 && handle < kFirstFileHandle) || !console_input_in_hand;
  }

 private:
  struct File {
    std::string bytes;
    bool read_only = false;
    bool directory = false;
    bool added = false;
  };
  struct OpenFile {
    std::string name;
    std::size_t position = 0;
    Access access = Access::read_only;
  };

  std::string input_;
  std::size_t input_position_ = 0;
  std::string tail_;
  std::map<std::string, File> files_;
  std::map<Handle, OpenFile> open_;
  std::map<Handle, std::string> outputs_;
  std::map<Handle, std::vector<std::string>> write_calls_;
  std::map<Handle, int> write_errors_;
  std::map<Handle, bool> short_writes_;
  std::map<Handle, int> read_errors_;
  std::map<Handle, std::vector<int>> read_requests_;
  std::vector<Access> open_attempts_;
  std::vector<std::int32_t> seeks_;
};

}  // namespace nf
