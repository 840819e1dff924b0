// A fresh I/O layer over a platform in memory for each test, with small
// helpers for statements and failures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/failure.h"
#include "textio/memory_platform.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace nf::testing {

class UnitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = &current_platform();
    use_platform(&platform_);
    start_io();
  }
  void TearDown() override {
    close_all_units();
    use_platform(previous_);
  }

  // Everything written on standard output (the console units' output too).
  std::string console() const { return platform_.output(1); }

  static void open(int unit, const std::string& name) {
    open_unit(unit, name.data(), static_cast<int>(name.size()));
  }
  // One WRITE statement with one record per text.
  static void write_records(int unit, const std::vector<std::string>& records) {
    begin_statement(unit, Direction::write);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0) end_record();
      put_chars(records[i].data(), static_cast<int>(records[i].size()));
    }
    end_statement();
  }
  static void write_record(int unit, const std::string& record) { write_records(unit, {record}); }
  // One READ statement taking width characters.
  static std::string read_line(int unit, int width) {
    begin_statement(unit, Direction::read);
    std::string text(static_cast<std::size_t>(width), '?');
    get_chars(text.data(), width);
    end_statement();
    return text;
  }
  template <typename F>
  static RunFailure failure_of(F action) {
    try {
      action();
    } catch (const RunFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no failure raised";
    return RunFailure();
  }
  static std::string message(const RunFailure& failure) {
    return std::string(failure.message, static_cast<std::size_t>(failure.message_length));
  }

  MemoryPlatform platform_;
  Platform* previous_ = nullptr;
};

}  // namespace nf::testing
