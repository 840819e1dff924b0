// A small JSON writer: it places the commas, the colons and the line breaks,
// and escapes every string, so a renderer only says what it writes.
//
// The layout is the writer's caller's choice: a container is either inline
// (its elements separated by ", ") or laid out in lines (each element on a
// line of its own at a given indentation, the closing bracket on a line two
// columns less, when it holds anything). break_line() puts the next element of
// an inline container on a new line.
//
// An own writer rather than a library's: the report keeps its layout, and the
// program's single-precision values are written as the shortest decimals of
// the single, which a general writer would widen to double.
#pragma once

#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "services/real.h"

namespace nf::report {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  // indent 0: inline; otherwise the indentation of the elements' lines.
  void begin_object(int indent = 0);
  void end_object();
  void begin_array(int indent = 0);
  void end_array();

  void key(std::string_view name);
  void break_line(int indent);

  void string(std::string_view text);
  // The shortest decimal of the double; null when it is not finite.
  void number(double value);
  // The shortest decimal of the single.
  void number(Real value);
  // The shortest digits of the double in fixed-point form, never with an
  // exponent and always with a point ("2000000000.0", "0.5"), so that every
  // reader takes it for a number of the same kind, a floating-point one;
  // null when it is not finite. For frequencies in Hz.
  void fixed_point(double value);
  void integer(long long value);
  void boolean(bool value);
  void null();
  // A value written whole by a writer of its own (begun at the indentation
  // it has here): the texts of a sweep's frequencies, written side by side.
  void written(std::string_view value);

 private:
  struct Level {
    bool object = false;
    int indent = 0;
    bool empty = true;
  };
  void before_value();
  void begin(char bracket, bool object, int indent);
  void end(char bracket);
  void new_line(int indent);

  std::string& out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  int pending_break_ = -1;
};

// A complex value as {"re", "im", "mag", "ang"}, the angle in degrees: how
// every reflection coefficient of the report is written.
void complex_json(JsonWriter& w, std::complex<double> z);

}  // namespace nf::report
