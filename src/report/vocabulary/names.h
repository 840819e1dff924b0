// Text that comes from outside the program (file names, option values) made
// safe for the place it is shown in.
//
// - In a message on standard error: a control character (below 0x20, and
//   0x7F) is shown as \n, \r, \t or \xHH, and so is every byte that is not
//   part of a well-formed UTF-8 sequence, so a message is one line and no
//   raw control byte reaches the terminal. Every other byte, the backslash
//   included, is shown as it is.
// - In JSON and SVG: every byte that is not part of a well-formed UTF-8
//   sequence becomes U+FFFD (the replacement character), one for each such
//   byte; the text is then escaped for the format.
#pragma once

#include <string>
#include <string_view>

namespace nf::report {

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0
// when the byte there does not start one.
int utf8_sequence_length(std::string_view text, std::size_t at);

std::string shown_in_message(std::string_view text);

// The text as valid UTF-8, each ill-formed byte replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// A JSON string literal of the text: valid UTF-8; quote, backslash and
// control characters escaped (\u00XX).
void append_json_string(std::string& out, std::string_view text);

// Character data or an attribute value of XML: valid UTF-8 with & < > "
// escaped; the control characters XML 1.0 does not allow (all below 0x20,
// tab, line feed and carriage return included, so a label stays one line) are
// blanks, and U+FFFE and U+FFFF (not XML characters) are U+FFFD.
std::string xml_text(std::string_view text);

}  // namespace nf::report
