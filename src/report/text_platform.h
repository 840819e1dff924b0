// A platform that serves one text held in memory, for reading a measurement
// file through the program's own units after its comments and option line
// were taken out: console input (handle 0) and every file opened read the
// same bytes. Nothing is written: writes are taken and dropped.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace nf::report {

class TextPlatform final : public Platform {
 public:
  static constexpr Handle kFileHandle = 5;

  explicit TextPlatform(const std::string& text) : text_(text) {}

  IoResult open_existing(const char* name, int name_length, Access access) override;
  IoResult read(Handle handle, char* buffer, int count) override;
  IoResult write(Handle handle, const char* buffer, int count) override;
  int close(Handle handle) override;
  IoResult seek_relative(Handle handle, std::int32_t offset) override;
  int command_tail(char* buffer, int capacity) override;

 private:
  std::size_t& position_of(Handle handle) { return handle == 0 ? console_ : file_; }

  const std::string& text_;
  std::size_t console_ = 0;
  std::size_t file_ = 0;
  bool file_open_ = false;
};

}  // namespace nf::report
