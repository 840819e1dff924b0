// Text from outside, shown in messages, JSON and SVG.
#include "report/vocabulary/names.h"

#include <cstdio>

namespace nf::report {
namespace {

// Makes text from outside fit for messages, JSON and XML. utf8_sequence_length decides at each
// position whether a well-formed sequence starts there, and both shown_in_message and valid_utf8
// advance by its answer, or by one byte when it is 0. The JSON and XML writers run valid_utf8
// first and escape its result, so they deal only with well-formed text.
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool in_range(std::string_view text, std::size_t at, unsigned low, unsigned high) {
  if (at >= text.size()) return false;
  const unsigned c = static_cast<unsigned char>(text[at]);
  return c >= low && c <= high;
}

void append_hex_escape(std::string& out, unsigned char c) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", c);
  out += escape;
}

}  // namespace

// Reads text[at] without a check, so at must be below text.size(); the bytes after it are checked.
int utf8_sequence_length(std::string_view text, std::size_t at) {
  const unsigned c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  // The well-formed sequences: lead byte, then the range of the second byte;
  // every further byte is 80..BF.
  unsigned second_low = 0x80;
  // The default range of the second byte; the branches below narrow it where the lead byte alone
  // would admit overlong forms, surrogates or too large values.
  unsigned second_high = 0xBF;
  int length = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c == 0xE0) {
    length = 3, second_low = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    length = 3;
  } else if (c == 0xED) {
    length = 3, second_high = 0x9F;  // no surrogates
  } else if (c == 0xF0) {
    length = 4, second_low = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    length = 4;
  } else if (c == 0xF4) {
    length = 4, second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte, C0 and C1 (overlong forms only) and F5 to FF start no sequence.
    return 0;
  }
  // A sequence cut off by the end of the text fails here or in the loop, since in_range is false
  // past the end.
  if (!in_range(text, at + 1, second_low, second_high)) return 0;
  for (int i = 2; i < length; ++i) {
    if (!in_range(text, at + static_cast<std::size_t>(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

std::string shown_in_message(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const int length = utf8_sequence_length(text, at);
    if (length == 0) {
      append_hex_escape(out, c);
      // Only one byte is passed, so what follows is judged afresh: the bytes E2 82 before an A
      // come out as \xe2\x82A, with the A kept.
      ++at;
      continue;
    }
    if (length == 1 && (c < 0x20 || c == 0x7F)) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        append_hex_escape(out, c);
      }
      ++at;
      continue;
    }
    out.append(text.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  return out;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const int length = utf8_sequence_length(text, at);
    if (length == 0) {
      out += kReplacement;
      ++at;
    } else {
      out.append(text.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    }
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : valid_utf8(text)) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // below 0x20; unsigned, they are copied as they are.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  out += '"';
}

std::string xml_text(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size(); ++at) {
    const char c = valid[at];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else if (valid.compare(at, 3, "\xEF\xBF\xBE") == 0 ||
               valid.compare(at, 3, "\xEF\xBF\xBF") == 0) {
      out += kReplacement;
      // With the loop's own step this passes all three bytes of the character just replaced.
      at += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace nf::report
