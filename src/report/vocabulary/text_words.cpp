// Words of a line and ASCII letter case (text_words.h).
#include "report/vocabulary/text_words.h"

namespace nf::report {
namespace {

// Splits lines into words, compares them without regard to ASCII case and strips a leading
// byte-order mark. Letter case goes through one byte-wise helper that ignores the locale, so bytes
// of UTF-8 sequences pass unchanged. The words and the stripped line are views, so the caller's
// text must outlive them.
char upper_letter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::vector<std::string_view> words(std::string_view text, std::string_view blanks) {
  std::vector<std::string_view> out;
  const auto is_blank = [blanks](char c) { return blanks.find(c) != std::string_view::npos; };
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_blank(text[at])) ++at;
    // Trailing blanks bring the loop here with at equal to start, and no empty word is added.
    if (at > start) out.push_back(text.substr(start, at - start));
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_letter(c);
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_letter(a[i]) != upper_letter(b[i])) return false;
  }
  return true;
}

std::string_view without_byte_order_mark(std::string_view first_line) {
  if (first_line.starts_with(kByteOrderMark)) first_line.remove_prefix(kByteOrderMark.size());
  return first_line;
}

}  // namespace nf::report
