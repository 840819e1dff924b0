// The words of a "#" option line, in one table shared by every reader of
// such a line (Touchstone files and measurement files): what each word sets
// and to what. Words are matched in any letter case.
#pragma once

#include <string_view>
#include <vector>

#include "report/vocabulary/frequency.h"

namespace nf::report {

enum class OptionWordKind { unit, parameter, format, reference };

// The value formats of a parameter pair.
enum class PairFormat { ma, db, ri };

struct OptionWord {
  std::string_view word;  // as the option line spells it (upper case here)
  OptionWordKind kind;
  FrequencyUnit unit;  // for a unit
  PairFormat format;   // for a format
  char parameter;      // for a parameter type: 'S', 'Y', 'Z', 'H' or 'G'
};

// What kind of setting a word of that kind is, for messages: "frequency
// unit", "parameter type", "format", "reference resistance".
const char* option_word_kind_name(OptionWordKind kind);

// The table's entry for word (any letter case), nullptr for a word not in it.
const OptionWord* find_option_word(std::string_view word);

// The words of an option line's text after its "#": split at blanks and
// tabs (a CR of a CR LF line end is no part of the text given).
std::vector<std::string_view> option_line_words(std::string_view text);

}  // namespace nf::report
