// The option table is the one source of noisefit-report's options: its rows
// agree with themselves, their pairs are refused by the real program in the
// table's words, and the manual page, the bash completion, the install check
// and the option table of docs/noisefit-report.md say what the rows say.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "report/command/options.h"
#include "report_exe.h"
#include "support/child_process.h"

namespace nf::report {
namespace {

using testing::read_file;

std::string source_file(const std::string& relative) {
  return read_file(std::string(NOISEFIT_SOURCE_DIR) + "/" + relative);
}

std::set<std::string> all_names() {
  std::set<std::string> names;
  for (const OptionRow& row : kOptionTable) names.insert(row.name);
  return names;
}

bool completes_file_names(ValueKind kind) {
  return kind == ValueKind::path || kind == ValueKind::path_or_noise_parameters;
}

// Every "--word" in text.
std::set<std::string> option_words(const std::string& text) {
  std::set<std::string> words;
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
    std::size_t end = at + 2;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') ||
                                 (text[end] >= '0' && text[end] <= '9') || text[end] == '-')) {
      ++end;
    }
    if (end > at + 2 && (at == 0 || text[at - 1] != '-')) words.insert(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The text between the quotes of the assignments `head"..."` in script
// (each occurrence, joined).
std::string quoted_after(const std::string& script, const std::string& head) {
  std::string joined;
  for (std::size_t at = script.find(head); at != std::string::npos;
       at = script.find(head, at + 1)) {
    const std::size_t open = at + head.size();
    const std::size_t close = script.find('"', open);
    if (close == std::string::npos) break;
    joined += ' ';
    joined.append(script, open, close - open);
  }
  return joined;
}

std::string flat(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// The OPTIONS entry of an option in the manual page (from its .TP to the
// next), "\-" read as "-" and the lines joined.
std::string manual_entry(const std::string& page, const std::string& name) {
  std::string text;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') {
      text += '-';
      ++i;
    } else {
      text += page[i];
    }
  }
  const std::size_t options = text.find("\n.SH OPTIONS");
  const std::size_t end_of_options = text.find("\n.SH ", options + 1);
  for (std::size_t tp = text.find("\n.TP\n", options); tp < end_of_options;
       tp = text.find("\n.TP\n", tp + 1)) {
    const std::size_t tag_end = text.find('\n', tp + 5);
    const std::string tag = text.substr(tp + 5, tag_end - tp - 5);
    const std::set<std::string> tagged = option_words(tag);
    if (tagged.count(name) == 0) continue;
    const std::size_t next = std::min(text.find("\n.TP\n", tag_end), end_of_options);
    return flat(text.substr(tp, next - tp));
  }
  return "";
}

TEST(OptionTable, RowsAgreeWithThemselves) {
  std::set<OptionId> ids;
  for (const OptionRow& row : kOptionTable) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ids.insert(row.id).second) << "two rows for one id";
    const bool flag = row.kind == ValueKind::flag;
    EXPECT_EQ(flag, row.arity == Arity::flag);
    EXPECT_EQ(flag, row.value_name == nullptr);
    EXPECT_EQ(row.kind == ValueKind::count, row.count.high > 0);
    if (row.declared != nullptr) {
      EXPECT_EQ(row.kind, ValueKind::number);
    }
    const OptionSet pairs = row.needs | row.only_with | row.excludes;
    EXPECT_EQ(pairs & option_bit(row.id), 0u) << "a pair with itself";
    for (const OptionRow& other : kOptionTable) {
      if ((pairs & option_bit(other.id)) == 0) continue;
      EXPECT_NE(row.modes & other.modes, 0u) << other.name << " is never used where it is";
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(OptionId::version) + 1);
  EXPECT_LE(std::size(kOptionTable), 64u) << "OptionSet holds 64 options";
}

// The row's default and range in --help (made of the rows' help) and in the
// manual page's entry.
TEST(OptionTable, HelpAndManualSayTheDefaultsAndRanges) {
  const std::string help = flat(usage_text());
  const std::string page = source_file("docs/man/noisefit-report.1.in");
  for (const OptionRow& row : kOptionTable) {
    SCOPED_TRACE(row.name);
    const std::string entry = manual_entry(page, row.name);
    ASSERT_FALSE(entry.empty()) << "no OPTIONS entry in the manual page";
    std::string own_help = flat(row.help);
    EXPECT_NE(help.find(own_help.substr(0, 30)), std::string::npos);
    if (row.default_value != nullptr) {
      const std::string said = std::string("default ") + row.default_value;
      EXPECT_NE(own_help.find(said), std::string::npos) << "--help lacks " << said;
      EXPECT_NE(entry.find(said), std::string::npos) << "the manual lacks " << said;
    }
    if (row.declared != nullptr) {
      const std::string range = range_text(*row.declared);
      EXPECT_NE(own_help.find(range), std::string::npos) << "--help lacks " << range;
      EXPECT_NE(entry.find(range), std::string::npos) << "the manual lacks " << range;
    }
    if (row.kind == ValueKind::count && row.count.high < 1000000000) {
      const std::string range =
          std::to_string(row.count.low) + " to " + std::to_string(row.count.high);
      EXPECT_NE(entry.find(range), std::string::npos) << "the manual lacks " << range;
    }
  }
}

// A value of each kind that the option's own reading accepts.
std::string sample_value(const OptionRow& row) {
  switch (row.kind) {
    case ValueKind::flag:
      return "";
    case ValueKind::number:
      return row.default_value != nullptr ? row.default_value : "0.5";
    case ValueKind::number_with_unit:
      return "2";
    case ValueKind::mag_at_ang:
      return "0.3@45";
    case ValueKind::count:
      return std::to_string(row.count.low);
    case ValueKind::noise_parameters:
      return "0.5,10,0.5@60";
    case ValueKind::path:
    case ValueKind::path_or_noise_parameters:
      return "given.txt";
  }
  return "";
}

void add_option(std::vector<std::string>& args, const OptionRow& row) {
  args.push_back(row.name);
  if (row.kind != ValueKind::flag) args.push_back(sample_value(row));
}

// The options of a set, in the table's order: "--a", "--a or --b",
// "--a, --b or --c".
std::string names_of(OptionSet set) {
  std::vector<std::string> names;
  for (const OptionRow& row : kOptionTable) {
    if ((set & option_bit(row.id)) != 0) names.push_back(row.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// Every pair of the table, through the program: the option alone (or with
// the one it excludes), in a mode where it is used. (The exact words of the
// bench pairs are also in tests/report/bench_cli_test.cpp.)
TEST(OptionTable, ThePairsAreRefusedInTheTablesWords) {
  const testing::TempDir dir;
  struct Refusal {
    std::vector<std::string> args;
    std::string what;
  };
  std::vector<Refusal> refusals;
  for (const OptionRow& row : kOptionTable) {
    std::vector<std::string> alone;
    add_option(alone, row);
    alone.push_back((row.modes & kFitMode) != 0 ? "meas.txt" : "--plan");
    if (row.only_with != 0) {
      refusals.push_back(
          {alone, std::string(row.name) + " is used only with " + names_of(row.only_with)});
    }
    for (const OptionRow& other : kOptionTable) {
      const OptionSet bit = option_bit(other.id);
      if ((row.needs & bit) != 0) {
        std::string what = std::string(row.name) + " needs " + other.name;
        if (row.needs_why != nullptr) what += std::string(" (") + row.needs_why + ")";
        // Given with whatever it is used only with, so that the need is what
        // is refused.
        std::vector<std::string> args = alone;
        for (const OptionRow& partner : kOptionTable) {
          if ((row.only_with & option_bit(partner.id)) != 0) add_option(args, partner);
        }
        refusals.push_back({args, what});
      }
      if ((row.excludes & bit) != 0) {
        std::vector<std::string> args = alone;
        add_option(args, other);
        refusals.push_back(
            {args, std::string(row.name) + " and " + other.name + " cannot be combined"});
      }
    }
  }
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    const testing::ChildResult r = testing::run_report(dir, refusal.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "noisefit-report: " + refusal.what + " (see --help)\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_GE(refusals.size(), 10u);
  EXPECT_TRUE(dir.entries().empty());
}

// The completion's three lists are the table's names, its options with a
// value that is no file name, and those with a file name; the install check
// (tests/install/check-options.sh) knows the same file options.
TEST(OptionTable, TheCompletionAndTheInstallCheckListTheTable) {
  const std::string script = source_file("completion/noisefit-report.bash");
  std::set<std::string> values;
  std::set<std::string> files;
  for (const OptionRow& row : kOptionTable) {
    if (row.kind == ValueKind::flag) continue;
    (completes_file_names(row.kind) ? files : values).insert(row.name);
  }
  EXPECT_EQ(option_words(quoted_after(script, "local options=\"")), all_names());
  EXPECT_EQ(option_words(quoted_after(script, "value_options=\"") +
                         quoted_after(script, "value_options+=\"")),
            values);
  EXPECT_EQ(option_words(quoted_after(script, "file_options=\"")), files);
  const std::string check = source_file("tests/install/check-options.sh");
  EXPECT_EQ(option_words(quoted_after(check, "readonly FILE_OPTIONS=\"")), files);
}

// The option table of docs/noisefit-report.md names every option but --help
// and --version, and no other.
TEST(OptionTable, TheReferencesTableNamesEveryOption) {
  const std::string reference = source_file("docs/noisefit-report.md");
  const std::size_t head = reference.find("| option | effect |");
  ASSERT_NE(head, std::string::npos);
  const std::size_t end = reference.find("\n\n", head);
  std::set<std::string> expected = all_names();
  expected.erase("--help");
  expected.erase("--version");
  std::set<std::string> first_column;
  std::size_t line = reference.find('\n', head) + 1;
  while (line < end) {
    const std::size_t line_end = reference.find('\n', line);
    const std::size_t cell_end = reference.find(" | ", line);
    if (cell_end < line_end) {
      for (const std::string& w : option_words(reference.substr(line, cell_end - line))) {
        first_column.insert(w);
      }
    }
    line = line_end + 1;
  }
  EXPECT_EQ(first_column, expected);
}

}  // namespace
}  // namespace nf::report
