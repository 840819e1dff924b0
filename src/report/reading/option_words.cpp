// The table of option-line words.
#include "report/reading/option_words.h"

#include <array>

#include "report/vocabulary/text_words.h"

namespace nf::report {
namespace {

using K = OptionWordKind;
// Together with kMa this fills the columns that an entry's kind does not use: the entry for "S"
// still carries ghz and ma, and "DB" still carries ghz. A caller must therefore look at kind
// before it reads unit, format or parameter.
constexpr FrequencyUnit kGhz = FrequencyUnit::ghz;
constexpr PairFormat kMa = PairFormat::ma;

constexpr std::array<OptionWord, 13> kOptionWords = {{
    {"HZ", K::unit, FrequencyUnit::hz, kMa, 0},
    {"KHZ", K::unit, FrequencyUnit::khz, kMa, 0},
    {"MHZ", K::unit, FrequencyUnit::mhz, kMa, 0},
    {"GHZ", K::unit, FrequencyUnit::ghz, kMa, 0},
    {"S", K::parameter, kGhz, kMa, 'S'},
    {"Y", K::parameter, kGhz, kMa, 'Y'},
    {"Z", K::parameter, kGhz, kMa, 'Z'},
    {"H", K::parameter, kGhz, kMa, 'H'},
    {"G", K::parameter, kGhz, kMa, 'G'},
    {"MA", K::format, kGhz, PairFormat::ma, 0},
    {"DB", K::format, kGhz, PairFormat::db, 0},
    {"RI", K::format, kGhz, PairFormat::ri, 0},
    {"R", K::reference, kGhz, kMa, 0},
}};

}  // namespace

const char* option_word_kind_name(OptionWordKind kind) {
  switch (kind) {
    case K::unit:
      return "frequency unit";
    case K::parameter:
      return "parameter type";
    case K::format:
      return "format";
    case K::reference:
      // Leaves the switch for the final return, so a value outside the enumeration gets that text
      // too and each path returns a string.
      break;
  }
  return "reference resistance";
}

const OptionWord* find_option_word(std::string_view word) {
  for (const OptionWord& w : kOptionWords) {
    // The entry lives in the constant table, so the pointer stays valid for the whole run and the
    // caller does not free it.
    if (same_ignoring_case(word, w.word)) return &w;
  }
  return nullptr;
}

std::vector<std::string_view> option_line_words(std::string_view text) {
  return words(text, kBlanksTabsCr);
}

}  // namespace nf::report
