// A fresh run over a platform in memory for each test, with small helpers
// for statements and failures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/failure.h"
#include "support/memory_platform.h"
#include "textio/run.h"
#include "textio/units.h"

namespace nf::testing {

class UnitFixture : public ::testing::Test {
 protected:
  void SetUp() override { start_io(run_); }
  void TearDown() override { close_all_units(run_); }

  // Everything written on standard output (the console units' output too).
  std::string console() const { return platform_.output(1); }

  void open(int unit, const std::string& name) {
    open_unit(run_, unit, name.data(), static_cast<int>(name.size()));
  }
  // One WRITE statement with one record per text.
  void write_records(int unit, const std::vector<std::string>& records) {
    begin_statement(run_, unit, Direction::write);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0) end_record(run_);
      put_chars(run_, records[i].data(), static_cast<int>(records[i].size()));
    }
    end_statement(run_);
  }
  void write_record(int unit, const std::string& record) { write_records(unit, {record}); }
  // One READ statement taking width characters.
  std::string read_line(int unit, int width) {
    begin_statement(run_, unit, Direction::read);
    std::string text(static_cast<std::size_t>(width), '?');
    get_chars(run_, text.data(), width);
    end_statement(run_);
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
  nf::Run run_{platform_};
};

}  // namespace nf::testing
