// The physical check in words.
#include "report/computing/physical_check_text.h"

#include <cmath>
#include <cstring>

#include "report/vocabulary/printed.h"

namespace nf::report {
namespace {

// One condition: its state, the values, and for a failed condition its
// margin in its own standard uncertainties.
std::string check_row(const char* condition, const ConditionMargin& m, const std::string& detail) {
  std::string row = "    ";
  row += condition;
  // Pads the name to 18 columns. The count is unsigned, so a name longer than 18 would wrap; the
  // longest in kConditionNames has 14 characters.
  row.append(18 - std::strlen(condition), ' ');
  const char* word = condition_state_word(m.state);
  row += word;
  // Pads "ok" with 8 spaces and "VIOLATED" with 2, both to 10 columns. The 15 characters of "not
  // significant" take the fixed 2, since 10 - 15 would wrap around in unsigned arithmetic.
  row.append(std::strlen(word) < 8 ? 10 - std::strlen(word) : 2, ' ');
  row += detail;
  if (m.state != ConditionState::ok) {
    // in_sigmas gives not a number for a zero sigma, so that case is put in words instead.
    row += m.sigma > 0.0 ? "; margin " + printed("%.4g", m.margin) + ", " +
                               printed("%.2f", m.in_sigmas()) + " standard uncertainties"
                         : "; margin " + printed("%.4g", m.margin) + ", its uncertainty not known";
  }
  row += '\n';
  return row;
}

}  // namespace

const char* condition_state_word(ConditionState state) {
  switch (state) {
    case ConditionState::ok:
      return "ok";
    case ConditionState::not_significant:
      return "not significant";
    case ConditionState::violated:
      return "VIOLATED";
  }
  // Reached for a value outside the enumerators; the empty string still works with strlen in
  // check_row.
  return "";
}

std::vector<std::string> condition_names(const PhysicalCheck& c, ConditionState state) {
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    if (c.margins[i].state == state) names.emplace_back(kConditionNames[i]);
  }
  return names;
}

std::string joined_condition_names(const PhysicalCheck& c, ConditionState state) {
  std::string text;
  for (const std::string& name : condition_names(c, state)) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::string failed_condition_names(const PhysicalCheck& c) {
  // Reads the flags, not the states, so a failure judged not significant is still listed.
  const bool oks[4] = {c.fmin_ok, c.r_ok, c.gamma_ok, c.bound_ok};
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (oks[i]) continue;
    if (!text.empty()) text += ", ";
    text += kConditionNames[i];
  }
  return text;
}

std::string check_summary(const PhysicalCheck& c) {
  const int violated = c.significant_violations();
  const int within = c.not_significant();
  // Failures within their uncertainty leave the word at "passed" and are added in parentheses.
  std::string text = violated == 0 ? "passed" : std::to_string(violated) + " violated";
  if (within > 0) {
    text += " (" + std::to_string(within) + " failed within " + printed("%g", kSignificantSigmas) +
            " standard uncertainties: not significant)";
  }
  return text;
}

const char* check_word(const PhysicalCheck& c) {
  return c.passed() ? "passed" : "VIOLATED";
}

std::string check_rows(const PhysicalCheck& c) {
  std::string out;
  // The indices 0 to 3 must follow the order in which check_physical fills margins.
  out += check_row(kConditionFmin, c.margins[0], "Fmin = " + printed("%.4f", c.fmin));
  out += check_row(kConditionR, c.margins[1], "r = " + printed("%.4f", c.r));
  out +=
      check_row(kConditionGamma, c.margins[2], "|GAopt| = " + printed("%.4f", c.gamma_magnitude));
  std::string bound = "4N = " + printed("%.4f", 4.0 * c.invariant);
  // For Fmin = 1.5 and N = 0.2 the detail reads "4N = 0.8000, 4N/(Fmin-1) = 1.600".
  bound += std::isnan(c.ratio) ? ", 4N/(Fmin-1) undefined (Fmin <= 1)"
                               : ", 4N/(Fmin-1) = " + printed("%.3f", c.ratio);
  out += check_row(kConditionBound, c.margins[3], bound);
  return out;
}

}  // namespace nf::report
