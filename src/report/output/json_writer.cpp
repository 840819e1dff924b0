// The JSON writer.
#include "report/output/json_writer.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "report/vocabulary/names.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/units.h"

namespace nf::report {

// Appends JSON text to out_ while the stack levels_, one entry per open object or array, decides
// commas, spaces and line breaks. Keys and values pass through before_value, which writes the
// separator due; key then sets after_key_ so that its value follows without one. Callers must
// close containers in reverse order of opening and write a key before each value in an object.
void JsonWriter::new_line(int indent) {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(indent), ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  // A positive indent puts every element on its own line. Otherwise elements follow on one line,
  // except after break_line, whose request serves once.
  if (level.indent > 0) {
    new_line(level.indent);
  } else if (pending_break_ >= 0) {
    new_line(pending_break_);
  } else if (!level.empty) {
    out_ += ' ';
  }
  pending_break_ = -1;
  level.empty = false;
}

void JsonWriter::begin(char bracket, bool object, int indent) {
  // This must precede the push, so that the separator is that of the enclosing container.
  before_value();
  out_ += bracket;
  levels_.push_back(Level{object, indent, true});
}

void JsonWriter::end(char bracket) {
  const Level level = levels_.back();
  levels_.pop_back();
  // With members at indent 4 the closing bracket goes to 2; an empty container closes on the same
  // line.
  if (level.indent > 0 && !level.empty) new_line(level.indent - 2);
  out_ += bracket;
  pending_break_ = -1;
}

void JsonWriter::begin_object(int indent) {
  begin('{', true, indent);
}
void JsonWriter::end_object() {
  end('}');
}
void JsonWriter::begin_array(int indent) {
  begin('[', false, indent);
}
void JsonWriter::end_array() {
  end(']');
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::break_line(int indent) {
  pending_break_ = indent;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::number(double value) {
  before_value();
  out_ += std::isfinite(value) ? shortest(value) : "null";
}

void JsonWriter::fixed_point(double value) {
  before_value();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  // Even the smallest doubles, with over 300 zeros after the point, fit in 400 characters.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  const std::string_view digits(text, static_cast<std::size_t>(result.ptr - text));
  out_ += digits;
  if (digits.find('.') == std::string_view::npos) out_ += ".0";
}

void JsonWriter::number(Real value) {
  before_value();
  out_ += shortest(value);
}

void JsonWriter::integer(long long value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

// The text goes in unescaped, so it must already be valid JSON.
void JsonWriter::written(std::string_view value) {
  before_value();
  out_ += value;
}

void complex_json(JsonWriter& w, std::complex<double> z) {
  w.begin_object();
  w.key("re");
  w.number(z.real());
  w.key("im");
  w.number(z.imag());
  w.key("mag");
  w.number(std::abs(z));
  w.key("ang");
  w.number(angle_degrees(z));
  w.end_object();
}

}  // namespace nf::report
