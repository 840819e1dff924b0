// Words of a line and ASCII letter case, as the file readers of
// noisefit-report take them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nf::report {

// Blanks and tabs: what separates the words of a Touchstone network line.
inline constexpr std::string_view kBlanksTabs = " \t";
// Blanks, tabs and a CR: what separates the words of a measurement file's option line.
inline constexpr std::string_view kBlanksTabsCr = " \t\r";
// Every white-space character of the "C" locale: blank, \t, \n, \v, \f, \r.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The words of text: its runs of characters that are not in blanks, in order
// (views into text).
std::vector<std::string_view> words(std::string_view text, std::string_view blanks);

// text with its ASCII letters a to z in upper case; every other byte as it is.
std::string upper(std::string_view text);

// The same text but for the case of ASCII letters.
bool same_ignoring_case(std::string_view a, std::string_view b);

// The UTF-8 byte-order mark that some editors put before a text file's first
// line, and that line without it.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
std::string_view without_byte_order_mark(std::string_view first_line);

}  // namespace nf::report
