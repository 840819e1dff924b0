// The lines of the bench's small table files.
#include "report/reading/table_lines.h"

#include <cstdio>

#include "report/vocabulary/numbers.h"
#include "report/vocabulary/text_words.h"

namespace nf::report {

// Turns a raw line into words and a word into a number, with each refusal carrying the path and
// line number. The final CR is dropped before the control byte check, which would refuse it, and
// that check runs before the cut at "!", so a control byte inside a comment is refused too.
InputError table_line_words(const std::string& path, long number, std::string_view line,
                            std::string_view separators, std::vector<std::string_view>& out) {
  out.clear();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (const char c : line) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes below
    // 0x20 without this cast.
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%02X", byte);
      return refused(path, number, std::string("control byte ") + text);
    }
  }
  const std::size_t bang = line.find('!');
  if (bang != std::string_view::npos) line = line.substr(0, bang);
  out = words(line, separators);
  return InputError{};
}

InputError table_number(const std::string& path, long number, std::string_view word,
                        const std::string& what, double& value) {
  const DecimalReading reading = read_finite_decimal(word, value);
  if (reading == DecimalReading::number) return InputError{};
  return refused(path, number, what + ": " + decimal_refusal(word, reading));
}

}  // namespace nf::report
