// Touchstone two-port files: the reader, interpolation and the passivity
// check.
#include "report/reading/network.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "report/reading/input_files.h"
#include "report/reading/option_words.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/text_words.h"
#include "report/vocabulary/units.h"

namespace nf::report {
namespace {

// The frequency and four pairs. Record::values is sized by this, so a noise record, whose five
// numbers are fewer, fits the same array.
constexpr int kNetworkValues = 9;
constexpr int kNoiseValues = 5;

// The word in double quotes (built by appending: g++ 12 warns wrongly about
// "\"" + std::string(word)).
std::string quoted(std::string_view word) {
  std::string out(1, '"');
  out.append(word);
  out.push_back('"');
  return out;
}

std::string byte_text(unsigned char byte) {
  // Two hex digits after 0x make four characters and a terminating NUL, so 8 bytes always hold the
  // text.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

using Format = PairFormat;
using Options = TouchstoneOptions;

}  // namespace

// Takes the words after the # one at a time and writes only the options they name, so an option
// the line leaves out keeps the value the caller passed in. The first word that cannot be accepted
// ends the reading with a refusal that names it. Options may then be partly written, so they count
// only when no error is returned.
InputError read_touchstone_options(const std::string& path, long line, std::string_view text,
                                   TouchstoneOptions& options) {
  // One flag for each OptionWordKind, indexed by the enumerator's value. A new kind needs a larger
  // array.
  bool seen[4] = {};
  const std::vector<std::string_view> w = option_line_words(text);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const OptionWord* found = find_option_word(w[i]);
    if (found == nullptr) {
      return refused(path, line, "option line word " + quoted(w[i]) + " not understood");
    }
    const std::string_view word = w[i];  // the word a repeat names (R, not its number)
    switch (found->kind) {
      case OptionWordKind::unit:
        options.unit = found->unit;
        break;
      case OptionWordKind::format:
        options.format = found->format;
        break;
      case OptionWordKind::parameter:
        if (found->parameter != 'S') {
          return refused(path, line,
                         "the file holds " + std::string(1, found->parameter) +
                             "-parameters; only S-parameters are read");
        }
        break;
      case OptionWordKind::reference: {
        double reference = 0.0;
        if (i + 1 == w.size()) {
          return refused(path, line, "no resistance after R on the option line");
        }
        // R takes the next word as its value whatever that word is, so "R MA" is refused as a bad
        // resistance and MA is not read as a format.
        const DecimalReading reading = read_finite_decimal(w[i + 1], reference);
        if (reading != DecimalReading::number) {
          return refused(path, line,
                         "the reference resistance " + (reading == DecimalReading::not_decimal
                                                            ? quoted(w[i + 1]) + " is no number"
                                                            : decimal_refusal(w[i + 1], reading)));
        }
        // The comparison is exact because nothing here converts S-parameters from one reference to
        // another. A file on 75 ohm would otherwise be read as if its values were on 50.
        if (reference != kReferenceOhm) {
          return refused(path, line,
                         "the reference resistance is " + std::string(w[i + 1]) +
                             " ohm; only 50 ohm files are read (they are not renormalised)");
        }
        // Steps over the resistance, which was used as the value of R. Without this the loop would
        // look up "50" as an option word of its own.
        ++i;
        break;
      }
    }
    // Tested after the switch, so a repeat is refused even when it gives the same value as the
    // first: "MA MA" fails just as "MA DB" does. The switch has already stored the later value by
    // then, which does no harm as the call fails.
    bool& was_seen = seen[static_cast<int>(found->kind)];
    if (was_seen) {
      return refused(path, line,
                     std::string("the option line gives more than one ") +
                         option_word_kind_name(found->kind) + " (" + std::string(word) + ")");
    }
    was_seen = true;
  }
  return InputError{};
}

// The second number is an angle in degrees except in ri, where it is the imaginary part. In db
// only the first number is converted: -20 and 90 become magnitude 0.1 at 90 degrees, about 0 +
// 0.1i. The ma case leaves the switch for the last return.
Cplx pair_value(PairFormat format, double first, double second) {
  switch (format) {
    case Format::ri:
      return Cplx(first, second);
    case Format::db:
      return polar_degrees(magnitude_from_db(first), second);
    case Format::ma:
      break;
  }
  return polar_degrees(first, second);
}

namespace {

// One record: its numbers and lines.
struct Record {
  // In file order and as written: values[0] is still in the file's unit, which is why
  // finish_record takes freq_hz instead. A noise record uses the first five: NFmin in dB at 1,
  // |Gopt| at 2, its angle at 3 and Rn/50 at 4.
  double values[kNetworkValues] = {};
  double freq_hz = 0.0;  // the first value, the frequency, read exactly in Hz (decimal_hz)
  int count = 0;
  long line = 0;  // where it starts
  int lines = 0;  // how many lines it has taken so far
};

// order_12_21: the pairs after S11 are S12 then S21 (Touchstone 2.0's
// [Two-Port Data Order] 12_21); otherwise S21 then S12.
InputError finish_record(const std::string& path, const Options& options, const Record& r,
                         bool noise, bool order_12_21, TwoPortFile& file) {
  // Checks a complete record and appends it to file.network or file.noise. The point is pushed
  // only after its last check, so a refused record leaves both lists as they were. Errors name
  // r.line, where the record starts, even when the faulty number stood on a later line of it.
  const double freq = r.freq_hz;
  if (!std::isfinite(freq)) {
    return refused(path, r.line, "the frequency is beyond the range of a double");
  }
  if (freq < 0.0) return refused(path, r.line, "a negative frequency");
  if (!noise) {
    NetworkPoint p;
    p.freq_hz = freq;
    p.line = r.line;
    p.s.s11 = pair_value(options.format, r.values[1], r.values[2]);
    Cplx second = pair_value(options.format, r.values[3], r.values[4]);
    Cplx third = pair_value(options.format, r.values[5], r.values[6]);
    // The pairs are held by position first and get their names only here. With 12_21 the pair at
    // values 3 and 4 is S12, so after the swap second is S21 in both orders.
    if (order_12_21) std::swap(second, third);
    p.s.s21 = second;
    p.s.s12 = third;
    p.s.s22 = pair_value(options.format, r.values[7], r.values[8]);
    // Each number was finite when read, but the conversion can still overflow: 10000 dB is a
    // magnitude of 10 to the power 500, beyond a double.
    for (const Cplx v : {p.s.s11, p.s.s21, p.s.s12, p.s.s22}) {
      if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) {
        return refused(path, r.line, "an S-parameter beyond the range of a double");
      }
    }
    file.network.push_back(p);
    return InputError{};
  }
  // Noise frequencies must rise strictly, an equal one being refused too, because neighbours
  // searches the list by bisection and divides by the difference of two adjacent frequencies.
  if (!file.noise.empty() && !(freq > file.noise.back().freq_hz)) {
    return refused(path, r.line,
                   "noise block frequency " + frequency_text(freq) + " not above the one before");
  }
  const double magnitude = r.values[2];
  // A magnitude of exactly 1 is refused along with those above it. Written as a negated range, the
  // test would also refuse a NaN.
  if (!(magnitude >= 0.0 && magnitude < 1.0)) {
    return refused(path, r.line, "noise block |Gopt| " + shortest(magnitude) + " outside 0 to 1");
  }
  if (r.values[4] < 0.0) {
    return refused(path, r.line, "noise block Rn " + shortest(r.values[4]) + " below 0");
  }
  NoisePoint p;
  p.freq_hz = freq;
  p.line = r.line;
  p.noise = noise_parameters_of_reflection(factor_from_db(r.values[1]), r.values[4],
                                           polar_degrees(magnitude, r.values[3]));
  if (!std::isfinite(p.noise.fmin)) {
    return refused(path, r.line, "noise block NFmin beyond the range of a double");
  }
  file.noise.push_back(p);
  return InputError{};
}

// The Touchstone 2.0 keywords read; every other keyword is refused by name.
enum class Keyword {
  version,
  ports,
  order,
  frequencies,
  noise_frequencies,
  reference,
  network_data,
  noise_data,
  end,
  other
};

// keyword_name builds names in this same spelling and the two are compared byte by byte, so a
// table entry in another case or with double blanks would never match.
struct KeywordName {
  std::string_view name;  // upper case, single blanks
  Keyword keyword;
};

constexpr KeywordName kKeywords[] = {
    {"VERSION", Keyword::version},
    {"NUMBER OF PORTS", Keyword::ports},
    {"TWO-PORT DATA ORDER", Keyword::order},
    {"NUMBER OF FREQUENCIES", Keyword::frequencies},
    {"NUMBER OF NOISE FREQUENCIES", Keyword::noise_frequencies},
    {"REFERENCE", Keyword::reference},
    {"NETWORK DATA", Keyword::network_data},
    {"NOISE DATA", Keyword::noise_data},
    {"END", Keyword::end},
};

// A count of a 2.0 keyword: a whole number from 1 (digits only).
bool whole_count(std::string_view text, long& count) {
  // At most nine digits keep std::stol from throwing: 999999999 fits even a 32-bit long. Signs,
  // points and exponents fail the digit test, while leading zeros pass, so "007" is 7. "0" is
  // refused by the last line, which lets 0 stand for "not given" in frequencies_ and
  // noise_frequencies_.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
    return false;
  }
  count = std::stol(std::string(text));
  return count > 0;
}

// Where a Touchstone 2.0 file is: before [Network Data], in it, in [Noise
// Data], after [End].
enum class Part { header, network, noise, ended };

// The reader of a two-port file, fed one line at a time: what it keeps is the
// records read, never the text (unless text is given: then the bytes the
// merge copies).
class TwoPortParser {
 public:
  // Clears the outputs, so nothing of an earlier read remains in them. The parser keeps references
  // to path and file and the pointer text, so all three must outlive it. The calls are line() for
  // each line in order, stopping at the first error, then finish() once. The file is complete only
  // when finish() returns no error.
  TwoPortParser(const std::string& path, TwoPortFile& file, TwoPortText* text)
      : path_(path), file_(file), text_(text) {
    file_ = TwoPortFile{};
    file_.path = path;
    if (text_ != nullptr) *text_ = TwoPortText{};
  }

  // A line without its LF (a CR before it is dropped here), numbered from 1;
  // ended: a LF ended it.
  InputError line(std::string_view line, long number, bool ended) {
    // The raw line, with its CR, LF and any byte order mark, is appended before it is parsed. The
    // order matters: close_record takes the size of bytes as the end of the network data, and that
    // must include the line that completed the record.
    const std::size_t kept_at = text_ == nullptr ? 0 : text_->bytes.size();
    if (text_ != nullptr) {
      text_->bytes.append(line);
      if (ended) text_->bytes.push_back('\n');
      if (ended && !line.empty() && line.back() == '\r') text_->crlf = true;
    }
    skip_kept_ = false;
    const InputError error = parse(line, number, kept_at);
    // Takes the whole line back out, LF included, when parse asked for it. skip_kept_ is set only
    // when text_ is not null, so the pointer needs no test here.
    if (skip_kept_) text_->bytes.resize(kept_at);
    return error;
  }

  // Makes the checks that need the end of the input. The unfinished record comes first, as it can
  // name the line where it starts, which says more than the general refusals below it.
  InputError finish() {
    if (open_.count > 0) return short_record(0);
    if (!have_options_) {
      return refused(path_, 0, "no option line (\"# ...\"): not a Touchstone file");
    }
    if (file_.version == 2) {
      if (part_ == Part::header) return refused(path_, 0, "no [Network Data]");
      if (part_ != Part::ended) return refused(path_, 0, "no [End] after the data");
    }
    if (file_.network.empty()) return refused(path_, 0, "no network data");
    file_.unit = options_.unit;
    // Cuts the kept bytes after the line that completed the last network record, so the noise data
    // and [End] are dropped. A 1.x file without noise is left whole, including comments that
    // follow its data.
    if (text_ != nullptr && (file_.version == 2 || !file_.noise.empty())) {
      text_->bytes.resize(network_end_);
    }
    return InputError{};
  }

 private:
  // Handles one line in a fixed order: byte checks, comment, then a [Reference] value still owed,
  // keyword, option line and data. The state left by earlier lines decides which of these is
  // allowed. A blank or comment line returns early and changes none of that state, so it may stand
  // anywhere, even after [End] or inside a record.
  InputError parse(std::string_view line, long number, std::size_t kept_at) {
    if (number == 1) line = without_byte_order_mark(line);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxTouchstoneLine) {
      return refused(path_, number,
                     "the line is longer than " + std::to_string(kMaxTouchstoneLine) + " bytes");
    }
    for (const char c : line) {
      // char may be signed, and then a byte from 0x80 up would be negative and pass for a control
      // byte. As unsigned char such bytes, for example UTF-8 in a comment, are accepted.
      const unsigned char byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
        return refused(path_, number, "control byte " + byte_text(byte));
      }
    }
    const std::size_t bang = line.find('!');
    if (bang != std::string_view::npos) {
      // Runs before the comment is cut off, because this is the one kind of comment whose content
      // is used.
      noise_uncertainty_comment(line.substr(bang + 1), number);
      line = line.substr(0, bang);
    }
    const std::vector<std::string_view> w = words(line, kBlanksTabs);
    if (w.empty()) return InputError{};
    // Only the first line with content decides the version. If it is a keyword it must be
    // [Version], and the file is 2.0 from then on. Any other first line leaves it a 1.x file, in
    // which a later keyword is refused.
    const bool first = !seen_content_;
    seen_content_ = true;
    if (first && w[0][0] == '[') {
      if (keyword_name(line) != "VERSION") {
        return refused(path_, number,
                       "keyword " + keyword_shown(line) +
                           " before [Version]: a Touchstone 2.0 file starts with [Version] 2.0");
      }
      file_.version = 2;
    }
    if (part_ == Part::ended) return refused(path_, number, "a line after [End]");
    // [Reference] stood alone on its line, so this line must hold its values. The test comes
    // before those for keywords and data, since the two numbers would otherwise be refused as data
    // before [Network Data].
    if (reference_pending_) {
      reference_pending_ = false;
      return references(w, 0, number);
    }
    if (w[0][0] == '[') {
      if (file_.version != 2) {
        return refused(path_, number,
                       "keyword " + keyword_shown(line) +
                           " of Touchstone 2.0 in a file that does not start with [Version] 2.0");
      }
      return keyword(line, number, kept_at);
    }
    if (w[0][0] == '#') {
      if (have_options_) return refused(path_, number, "a second option line");
      if (!file_.network.empty() || open_.count > 0) {
        return refused(path_, number, "the option line comes after the data");
      }
      if (file_.version == 2 && keywords_ > 1) {
        return refused(path_, number,
                       "the option line comes after [Version] and before "
                       "every other keyword");
      }
      have_options_ = true;
      // The first word starts with #, so the first # of the line is that one. Cutting right after
      // it accepts "#GHz S" as well as "# GHz S".
      return read_touchstone_options(path_, number, line.substr(line.find('#') + 1), options_);
    }
    if (!have_options_) {
      return refused(path_, number, "data before the option line (\"# ...\")");
    }
    if (file_.version == 2 && part_ == Part::header) {
      return refused(path_, number, "data before [Network Data]");
    }
    return data_line(w, number);
  }

  // The keyword as the line spells it: from its [ to its ] (to the end of
  // the line's words without one).
  // A comment right after a noise record that gives its standard
  // uncertainties as noisefit-report writes them; any other comment is
  // ignored, and so is this one when a word is not as written.
  void noise_uncertainty_comment(std::string_view comment, long number) {
    // The record must stand on the line directly above; a blank line between them already breaks
    // the link. The wording is matched exactly, but the text inside the parentheses may be
    // anything.
    if (file_.noise.empty() || file_.noise.back().line != number - 1) return;
    constexpr std::string_view kHead = " standard uncertainties (";
    constexpr std::string_view kValues = "): ";
    if (comment.substr(0, kHead.size()) != kHead) return;
    const std::size_t at = comment.find(kValues);
    if (at == std::string_view::npos) return;
    const std::vector<std::string_view> w = words(comment.substr(at + kValues.size()), " ,");
    // An empty entry marks the place of a number. "NFmin 0.05 dB, |Gopt| 0.01, angle 2 deg, Rn/50
    // 0.003" splits at blanks and commas into these ten words, and the numbers at places 1, 4, 6
    // and 9 become values 0 to 3.
    static constexpr std::string_view kWords[] = {"NFmin", "", "dB",  "|Gopt|", "",
                                                  "angle", "", "deg", "Rn/50",  ""};
    constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
    if (w.size() != kCount) return;
    double values[4] = {};
    int k = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (!kWords[i].empty()) {
        if (w[i] != kWords[i]) return;
        continue;
      }
      if (read_finite_decimal(w[i], values[k]) != DecimalReading::number || values[k] < 0.0) {
        return;
      }
      ++k;
    }
    // Reached only when all ten words matched, so a comment that fails halfway leaves the point
    // without uncertainties, never with some of them.
    NoisePoint& p = file_.noise.back();
    p.has_u = true;
    p.u = {values[0], values[1], values[2], values[3]};
  }

  // For messages only, and it keeps the file's own letter case. The line must contain a [, which
  // holds because callers have seen that its first word starts with one.
  static std::string keyword_shown(std::string_view line) {
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']', open);
    std::string_view shown =
        line.substr(open, close == std::string_view::npos ? line.npos : close - open + 1);
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.remove_suffix(1);
    return std::string(shown);
  }

  // The keyword's name between [ and ] in upper case with single blanks;
  // empty without the ].
  static std::string keyword_name(std::string_view line) {
    // "[ number  OF ports ]" gives "NUMBER OF PORTS". The empty result for a missing ] equals no
    // known name, so parse refuses a first line such as "[Version 2.0".
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']', open);
    if (close == std::string_view::npos) return std::string();
    std::string name;
    for (const std::string_view part :
         words(line.substr(open + 1, close - open - 1), kBlanksTabs)) {
      if (!name.empty()) name.push_back(' ');
      name += upper(part);
    }
    return name;
  }

  // A Touchstone 2.0 keyword line.
  InputError keyword(std::string_view line, long number, std::size_t kept_at) {
    // Identifies the keyword, checks that it may stand here, then hands it to the method that
    // changes the state. Unknown and repeated keywords are refused first. After that, everything
    // but [Version] needs the option line before it, and header keywords must come before [Network
    // Data].
    const std::string name = keyword_name(line);
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
      return refused(path_, number, "a keyword without its closing \"]\"");
    }
    const std::size_t open = line.find('[');
    const std::string shown(line.substr(open, close - open + 1));  // as the file spells it
    const std::vector<std::string_view> args = words(line.substr(close + 1), kBlanksTabs);
    Keyword k = Keyword::other;
    for (const KeywordName& known : kKeywords) {
      if (known.name == name) k = known.keyword;
    }
    if (k == Keyword::other) {
      return refused(path_, number,
                     "keyword " + shown +
                         " is not read (a two-port file of "
                         "S-parameters on 50 ohm needs none)");
    }
    ++keywords_;
    const int index = static_cast<int>(k);
    // The array has one entry for each enumerator before Keyword::other. The index stays inside it
    // only because other has been refused above and is the last enumerator.
    if (seen_keyword_[index]) return refused(path_, number, "a second " + shown);
    seen_keyword_[index] = true;
    const bool header = k != Keyword::network_data && k != Keyword::noise_data && k != Keyword::end;
    if (k != Keyword::version && !have_options_) {
      return refused(path_, number,
                     shown + " before the option line (\"# ...\"), which follows [Version]");
    }
    if (header && part_ != Part::header) {
      return refused(path_, number, shown + " after [Network Data]");
    }
    switch (k) {
      case Keyword::version:
      case Keyword::ports:
      case Keyword::order:
      case Keyword::frequencies:
      case Keyword::noise_frequencies:
        return header_value(k, shown, args, number);
      case Keyword::reference:
        if (args.empty()) {
          // The values may follow on the next line with content. parse sends that line to
          // references, whatever it looks like.
          reference_pending_ = true;
          return InputError{};
        }
        return references(args, 0, number);
      case Keyword::network_data:
        return network_data(number, kept_at);
      case Keyword::noise_data:
      case Keyword::end:
        return data_ended(k, shown, number);
      case Keyword::other:
        break;
    }
    return InputError{};
  }

  // The one value of [Version], [Number of Ports], [Two-Port Data Order],
  // [Number of Frequencies] or [Number of Noise Frequencies] (shown as the
  // file spells it).
  InputError header_value(Keyword k, const std::string& shown,
                          const std::vector<std::string_view>& args, long number) {
    // One rule for all five keywords: a missing value and an extra one are refused alike, so
    // args[0] exists below.
    if (args.size() != 1) {
      return refused(path_, number,
                     shown + " takes one value; this line gives " + std::to_string(args.size()));
    }
    const std::string_view value = args[0];
    switch (k) {
      case Keyword::version:
        if (value != "2.0") {
          return refused(path_, number,
                         "[Version] " + std::string(value) +
                             ": only version 2.0 (and 1.x "
                             "files without [Version]) is read");
        }
        return InputError{};
      case Keyword::ports:
        if (value != "2") {
          return refused(
              path_, number,
              "[Number of Ports] " + std::string(value) + ": only two-port files are read");
        }
        return InputError{};
      case Keyword::order:
        if (value != "12_21" && value != "21_12") {
          return refused(
              path_, number,
              "[Two-Port Data Order] " + std::string(value) + " not understood (12_21 or 21_12)");
        }
        // Remembered until close_record passes it on with each network record. Since [Network
        // Data] requires this keyword, a 2.0 file never relies on the initial value.
        order_12_21_ = value == "12_21";
        return InputError{};
      default: {
        long count = 0;
        if (!whole_count(value, count)) {
          return refused(path_, number,
                         shown + " " + std::string(value) + " is not a whole number from 1");
        }
        (k == Keyword::frequencies ? frequencies_ : noise_frequencies_) = count;
        // Has line() drop this line from the kept bytes. finish() cuts the noise data out of them,
        // and the count would then announce records that are not there.
        if (k == Keyword::noise_frequencies) skip_kept_ = text_ != nullptr;
        return InputError{};
      }
    }
  }

  // [Network Data]: the header is complete.
  InputError network_data(long number, std::size_t kept_at) {
    // The three are checked in this order and the first one missing is named. [Reference] and
    // [Number of Noise Frequencies] are optional at this point; a missing noise count matters only
    // once [Noise Data] appears.
    for (const Keyword needed : {Keyword::ports, Keyword::order, Keyword::frequencies}) {
      if (!seen_keyword_[static_cast<int>(needed)]) {
        return refused(path_, number,
                       std::string("[Network Data] without ") +
                           (needed == Keyword::ports   ? "[Number of Ports]"
                            : needed == Keyword::order ? "[Two-Port Data Order]"
                                                       : "[Number of Frequencies]") +
                           " before it");
      }
    }
    part_ = Part::network;
    // The offset of the start of this line in the kept bytes. A dropped [Number of Noise
    // Frequencies] line can only stand earlier and is gone already, so the offset stays valid.
    if (text_ != nullptr) text_->network_keyword_at = kept_at;
    return InputError{};
  }

  // [Noise Data] or [End]: the part before it is complete.
  InputError data_ended(Keyword k, const std::string& shown, long number) {
    // Closes the part that was being read and compares its record count with the announced one.
    // data_line refuses a record too many as it comes, so what is found here is a part with too
    // few: 201 announced and 200 read is refused at this keyword.
    if (part_ == Part::header) {
      return refused(path_, number, shown + " before [Network Data]");
    }
    if (open_.count > 0) return short_record(number);
    // Made once, on leaving the network part. At an [End] after [Noise Data] the part is noise,
    // and the network count was already checked when that part began.
    if (part_ == Part::network && static_cast<long>(file_.network.size()) != frequencies_) {
      return refused(path_, number,
                     "[Number of Frequencies] is " + std::to_string(frequencies_) +
                         " and [Network Data] holds " + std::to_string(file_.network.size()));
    }
    if (k == Keyword::noise_data) {
      // 0 means the keyword was not given, as whole_count accepts nothing below 1.
      if (noise_frequencies_ == 0) {
        return refused(path_, number, "[Noise Data] without [Number of Noise Frequencies]");
      }
      part_ = Part::noise;
      file_.noise_line = number;
      return InputError{};
    }
    if (part_ == Part::noise && static_cast<long>(file_.noise.size()) != noise_frequencies_) {
      return refused(path_, number,
                     "[Number of Noise Frequencies] is " + std::to_string(noise_frequencies_) +
                         " and [Noise Data] holds " + std::to_string(file_.noise.size()));
    }
    if (part_ == Part::network && noise_frequencies_ > 0) {
      return refused(path_, number,
                     "[Number of Noise Frequencies] is given and there is no [Noise Data]");
    }
    part_ = Part::ended;
    return InputError{};
  }

  // The [Reference] values from w[from]: one a port, each 50 ohm.
  InputError references(const std::vector<std::string_view>& w, std::size_t from, long number) {
    if (w.size() - from != 2) {
      return refused(path_, number,
                     "[Reference] gives one resistance a port (2); this line "
                     "gives " +
                         std::to_string(w.size() - from));
    }
    for (std::size_t i = from; i < w.size(); ++i) {
      double reference = 0.0;
      const DecimalReading reading = read_finite_decimal(w[i], reference);
      if (reading != DecimalReading::number) {
        return refused(path_, number, "[Reference] " + decimal_refusal(w[i], reading));
      }
      if (reference != kReferenceOhm) {
        return refused(path_, number,
                       "[Reference] " + std::string(w[i]) +
                           " ohm; only 50 ohm files are read (they are not renormalised)");
      }
    }
    return InputError{};
  }

  // A network record starts on a line of its own with its frequency and
  // holds 9 numbers: the frequency and S11, S21, S12, S22 as pairs. It may
  // continue on the lines after it, each of whole pairs (an even count), up
  // to 9; a line of an odd count starts a record. So a one-port file's lines
  // (3 numbers), a 3-port's or a 4-port's record never read as two-port
  // records. In a 1.x file the noise block starts at the first record whose
  // frequency is not above the last network frequency (in 2.0 at [Noise
  // Data]); its records are one line of 5.
  InputError data_line(const std::vector<std::string_view>& w, long number) {
    double values[kNetworkValues] = {};
    const int count = static_cast<int>(w.size());
    // Every word is checked, but only the first nine are stored. The count still includes the
    // rest, so a line of 12 numbers is refused for its length further down and never overruns
    // values.
    for (std::size_t i = 0; i < w.size(); ++i) {
      double value = 0.0;
      const DecimalReading reading = read_finite_decimal(w[i], value);
      if (reading != DecimalReading::number) {
        return refused(path_, number, decimal_refusal(w[i], reading));
      }
      if (i < kNetworkValues) values[i] = value;
    }
    // An open record claims the line before any frequency is looked at. A record starts with an
    // odd count and grows by even ones, so it stays odd: 3 + 2 + 2 + 2 or 5 + 4 closes at 9, while
    // 7 + 4 would be 11 and is refused before the copy.
    if (open_.count > 0) {
      if (count % 2 != 0) return short_record(number);
      if (open_.count + count > kNetworkValues) return long_record(number);
      std::copy(values, values + count, open_.values + open_.count);
      open_.count += count;
      return open_.count == kNetworkValues ? close_record() : InputError{};
    }
    double freq_hz = 0.0;  // the frequency read exactly in Hz
    // Converted from the word itself, not from values[0], so that the comparisons of frequencies
    // and the stored points use the same number in Hz. A result that is not finite is left for
    // finish_record to refuse.
    decimal_hz(w[0], options_.unit, freq_hz);
    const bool version2 = file_.version == 2;
    // The frequency decides, not the count of numbers. After a last network record at 10 GHz, a
    // line "2 0.5 0.3 45 0.1" starts the noise block, while "12 0.5 0.3 45 0.1" opens a network
    // record. A repeated network frequency therefore also starts the noise block and is then
    // refused if it does not hold five numbers.
    const bool starts_noise = !version2 && !in_noise_ && !file_.network.empty() &&
                              !(freq_hz > file_.network.back().freq_hz);
    if (starts_noise) {
      in_noise_ = true;
      file_.noise_line = number;
    }
    if (in_noise_ || part_ == Part::noise) {
      if (count != kNoiseValues) {
        return refused(
            path_, number,
            "a noise record is one line of 5 numbers (frequency, NFmin, |Gopt|, angle, Rn/50); "
            "this line holds " +
                std::to_string(count) +
                (starts_noise ? " (a frequency not above the last network frequency starts the "
                                "noise block)"
                              : ""));
      }
      // Checked before the record is added, so the refusal names the first line too many.
      if (version2 && static_cast<long>(file_.noise.size()) == noise_frequencies_) {
        return refused(path_, number,
                       "more noise records than [Number of Noise Frequencies] " +
                           std::to_string(noise_frequencies_));
      }
      Record record;
      std::copy(values, values + kNoiseValues, record.values);
      record.count = count;
      record.line = number;
      record.freq_hz = freq_hz;
      return finish_record(path_, options_, record, true, false, file_);
    }
    if (count > kNetworkValues) {
      return refused(path_, number,
                     "a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this line "
                     "holds " +
                         std::to_string(count));
    }
    // No record is open here, so an even count has no frequency in front of its pairs.
    if (count % 2 == 0) {
      return refused(path_, number,
                     "a two-port record starts with its frequency (a line of an odd count of "
                     "numbers: the frequency and pairs); this line of " +
                         std::to_string(count) + " continues no record");
    }
    if (version2) {
      // A 1.x file needs no such test, as there a frequency that does not rise has already started
      // the noise block. Both versions thus leave file_.network strictly rising, which the search
      // in neighbours depends on.
      if (!file_.network.empty() && !(freq_hz > file_.network.back().freq_hz)) {
        return refused(path_, number,
                       "network frequency " + frequency_text(freq_hz) +
                           " not above the one before (in Touchstone 2.0 the noise data "
                           "follows [Noise Data])");
      }
      if (static_cast<long>(file_.network.size()) == frequencies_) {
        return refused(
            path_, number,
            "more network records than [Number of Frequencies] " + std::to_string(frequencies_));
      }
    }
    // Opens the record. With nine numbers on the line it closes at once; otherwise open_.count
    // stays above 0 and sends the next data line to the continuation branch.
    open_.line = number;
    open_.freq_hz = freq_hz;
    std::copy(values, values + count, open_.values);
    open_.count = count;
    open_.lines = 1;
    return open_.count == kNetworkValues ? close_record() : InputError{};
  }

  // Clears open_ after finish_record has used it, whether or not the record was accepted, so the
  // next data line starts afresh. The size taken here is where finish() cuts the text, and each
  // further record moves it on.
  InputError close_record() {
    const InputError error = finish_record(path_, options_, open_, false, order_12_21_, file_);
    open_ = Record{};
    if (text_ != nullptr) network_end_ = text_->bytes.size();
    return error;
  }

  // The open record ends early: line next starts another (or the file ends,
  // next 0).
  InputError short_record(long next) const {
    const std::string count = std::to_string(open_.count);
    // Reported at the line where the record starts, since that is the one that is incomplete; the
    // line that revealed it is only named in the text.
    return refused(path_, open_.line,
                   "a two-port record holds 9 numbers (frequency, S11, S21, S12, S22); this one "
                   "ends after " +
                       count +
                       (next > 0 ? ", where line " + std::to_string(next) +
                                       " starts another with its frequency"
                                 : " at the end of the file") +
                       (open_.count == 3 && open_.lines == 1
                            ? " (3 numbers a line is a one-port file's layout)"
                            : ""));
  }

  InputError long_record(long number) const {
    return refused(path_, number,
                   "a two-port record holds 9 numbers, this one more (it starts at line " +
                       std::to_string(open_.line) + ")");
  }

  const std::string& path_;
  TwoPortFile& file_;
  TwoPortText* text_;
  Options options_;
  bool have_options_ = false;
  // Only 1.x files use this. Once set it stays set, so a later line with a higher frequency is
  // still read as a noise record.
  bool in_noise_ = false;
  bool seen_content_ = false;
  bool order_12_21_ = false;
  bool reference_pending_ = false;
  bool skip_kept_ = false;
  bool seen_keyword_[static_cast<int>(Keyword::other)] = {};
  int keywords_ = 0;
  long frequencies_ = 0;
  long noise_frequencies_ = 0;
  std::size_t network_end_ = 0;
  // Moves only forward, and only through 2.0 keywords. In a 1.x file it stays at header for the
  // whole read, so tests of it must also look at the version or at in_noise_.
  Part part_ = Part::header;
  Record open_;  // the network record being read, count 0 when none
};

// The neighbours of freq in a sorted list of frequencies: index i with
// f[i] <= freq <= f[i + 1] and the weight of f[i + 1]; false outside.
template <typename Point>
bool neighbours(const std::vector<Point>& points, double freq, std::size_t& i, double& t) {
  // The negated range also returns false for a NaN frequency. Past this test freq is not above the
  // last point, so lower_bound finds an element and above can be dereferenced.
  if (points.empty() || !(freq >= points.front().freq_hz && freq <= points.back().freq_hz)) {
    return false;
  }
  const auto above = std::lower_bound(points.begin(), points.end(), freq,
                                      [](const Point& p, double f) { return p.freq_hz < f; });
  const std::size_t at = static_cast<std::size_t>(above - points.begin());
  // A frequency that counts as the point's own gives t = 0 and its index, which may be the last
  // one. A caller must therefore test t before it reads points[i + 1].
  if (same_frequency(above->freq_hz, freq)) {
    i = at;
    t = 0.0;
    return true;
  }
  // With points at 1 and 2 GHz and freq at 1.25 GHz, lower_bound stops at index 1, so i is 0 and t
  // is 0.25.
  i = at - 1;
  t = (freq - points[i].freq_hz) / (points[at].freq_hz - points[i].freq_hz);
  return true;
}

template <typename Point>
InputError outside(const std::string& path, const std::vector<Point>& points, double freq,
                   const char* what) {
  // Needs at least one point, because it reads the first and the last. finish() refuses a file
  // without network data and noise_at tests for an empty noise block, so files from the reader
  // meet this.
  std::string range = points.size() == 1 ? "only " + frequency_text(points.front().freq_hz)
                                         : frequency_text(points.front().freq_hz) + " to " +
                                               frequency_text(points.back().freq_hz);
  return refused(
      path, 0,
      "the frequency " + frequency_text(freq) + " is outside the " + what + " (" + range + ")");
}

double between(double a, double b, double t) {
  return a + t * (b - a);
}

// A parameter's phase step from a to b (radians, in -pi to pi: the short
// way), 0 when either is 0 (no phase to turn).
double phase_step(Cplx a, Cplx b) {
  if (a == Cplx(0.0) || b == Cplx(0.0)) return 0.0;
  // From 170 to -170 degrees the plain difference is -340; the remainder by a full turn makes it
  // 20. Interpolation then passes through 180 and does not sweep back across 0.
  return std::remainder(std::arg(b) - std::arg(a), 2.0 * std::numbers::pi);
}

// Between a and b in magnitude and phase, the phase turning the short way.
// A parameter of magnitude 0 takes the other's phase.
Cplx between(Cplx a, Cplx b, double t) {
  // When b is 0 the step is 0 and the phase of a is kept, which covers the other half of the rule.
  // Magnitudes are interpolated apart from phases, so halfway between 1 at 0 degrees and 1 at 90
  // degrees the result is still of magnitude 1, where a straight line between the two would give
  // about 0.71.
  const double phase = a == Cplx(0.0) ? std::arg(b) : std::arg(a) + t * phase_step(a, b);
  return std::polar(between(std::abs(a), std::abs(b), t), phase);
}

// The parameter's step into how, when it turns farther than the steps
// before and both its ends are large enough to have a phase that matters.
void note_step(Cplx a, Cplx b, const char* name, Interpolation& how) {
  if (!(std::abs(a) >= kPhaseMagnitudeFloor && std::abs(b) >= kPhaseMagnitudeFloor)) return;
  const double step = degrees_from_radians(std::fabs(phase_step(a, b)));
  // The empty name lets the first parameter in even with a step of 0. Equal steps keep the earlier
  // one, so the order of the calls decides which name is reported.
  if (step > how.phase_step_deg || how.parameter.empty()) {
    how.phase_step_deg = step;
    how.parameter = name;
  }
}

SMatrix between(const SMatrix& a, const SMatrix& b, double t, Interpolation& how) {
  SMatrix s;
  s.s11 = between(a.s11, b.s11, t);
  s.s12 = between(a.s12, b.s12, t);
  s.s21 = between(a.s21, b.s21, t);
  s.s22 = between(a.s22, b.s22, t);
  note_step(a.s11, b.s11, "S11", how);
  note_step(a.s21, b.s21, "S21", how);
  note_step(a.s12, b.s12, "S12", how);
  note_step(a.s22, b.s22, "S22", how);
  return s;
}

NoiseParameters between(const NoiseParameters& a, const NoiseParameters& b, double t,
                        Interpolation& how) {
  // Gopt is interpolated as a reflection coefficient, like an S-parameter, and the noise
  // parameters are built again from it. The noise factor goes through its logarithm: halfway
  // between 1 and 4 it is 2, not 2.5.
  const Cplx gamma_a = a.gamma_opt();
  const Cplx gamma_b = b.gamma_opt();
  note_step(gamma_a, gamma_b, "Gopt", how);
  return noise_parameters_of_reflection(
      std::pow(10.0, between(std::log10(a.fmin), std::log10(b.fmin), t)),  // linear in dB
      between(a.rn, b.rn, t), between(gamma_a, gamma_b, t));
}

// The member value of points at freq: the point's own at one of their
// frequencies, else interpolated between its neighbours (how says which and
// the phase step); refused outside them.
template <typename Point, typename Value>
InputError value_at(const std::string& path, const std::vector<Point>& points, Value Point::*value,
                    double freq, const char* what, Value& out, Interpolation& how) {
  // Shared by the network and noise lists; the type of Value selects which between is called. It
  // relies on the points rising in frequency, as the parser leaves them.
  std::size_t i = 0;
  double t = 0.0;
  how = Interpolation{};
  if (!neighbours(points, freq, i, t)) return outside(path, points, freq, what);
  const Value& a = points[i].*value;
  // Returns the stored value untouched and leaves how in its cleared state, so warned() is false
  // for a frequency the file contains. It must come before points[i + 1] is read, as i may be the
  // last point.
  if (t == 0.0) {
    out = a;
    return InputError{};
  }
  how.between = true;
  how.low_hz = points[i].freq_hz;
  how.high_hz = points[i + 1].freq_hz;
  out = between(a, points[i + 1].*value, t, how);
  return InputError{};
}

}  // namespace

bool parse_finite_decimal(std::string_view text, double& value) {
  return read_finite_decimal(text, value) == DecimalReading::number;
}

// Messages give frequencies in GHz whatever unit the file's option line names.
std::string frequency_text(double freq_hz) {
  return touchstone_frequency(freq_hz, FrequencyUnit::ghz) + " GHz";
}

// Feeds text already in memory to the same parser that read_two_port uses, without keeping bytes
// and without checking the name.
InputError parse_two_port(const std::string& path, std::string_view text, TwoPortFile& file) {
  TwoPortParser parser(path, file, nullptr);
  long number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    if (InputError error = parser.line(text.substr(at, end - at), ++number, ended)) return error;
    // A final LF leaves at equal to the size, so "a\nb\n" is two lines with no empty third. For a
    // last line without an LF, at ends one past the size, which also stops the loop.
    at = end + 1;
  }
  return parser.finish();
}

InputError two_port_name(const std::string& path) {
  // ".s<digits>p", the name of an n-port file, in any letter case.
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory, as in "run.s4p/data", and the
  // name says nothing about ports.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return InputError{};
  const std::string ending = upper(std::string_view(path).substr(dot + 1));
  // Only a name that clearly states another port count is refused: "x.s4p" gives "S4P" and ports
  // "4". Every other ending, or none, passes, and the content decides.
  if (ending.size() < 3 || ending.front() != 'S' || ending.back() != 'P') return InputError{};
  const std::string ports = ending.substr(1, ending.size() - 2);
  if (ports.find_first_not_of("0123456789") != std::string::npos || ports == "2") {
    return InputError{};
  }
  return refused(path, 0,
                 "the name ends in " + path.substr(dot) + ", the name of a " + ports +
                     "-port file; only two-port (.s2p) files are read");
}

InputError read_two_port(const std::string& path, TwoPortFile& file, TwoPortText* text) {
  // Read as every input of the program is: a regular file only, opened
  // without blocking, line by line (read_lines), each line parsed as it
  // comes.
  file = TwoPortFile{};
  // The name is checked before anything is opened, so an .s1p file is refused for its port count
  // and not for the layout of its first record.
  InputError error = two_port_name(path);
  if (error) return error;
  TwoPortParser parser(path, file, text);
  error = read_lines(path, path, [&parser](std::string_view line, long number, bool ended) {
    return parser.line(line, number, ended);
  });
  if (error) return error;
  return parser.finish();
}

InputError s_at(const TwoPortFile& file, double freq_hz, SMatrix& s, Interpolation& how) {
  return value_at(file.path, file.network, &NetworkPoint::s, freq_hz, "network data", s, how);
}

InputError s_at(const TwoPortFile& file, double freq_hz, SMatrix& s) {
  Interpolation how;
  return s_at(file, freq_hz, s, how);
}

InputError noise_at(const TwoPortFile& file, double freq_hz, NoiseParameters& noise,
                    Interpolation& how) {
  // Cleared here as well as in value_at, so that a refusal for a missing noise block does not
  // leave the result of an earlier call in how.
  how = Interpolation{};
  if (file.noise.empty()) return refused(file.path, 0, "no noise block (noise parameters)");
  return value_at(file.path, file.noise, &NoisePoint::noise, freq_hz, "noise block", noise, how);
}

InputError noise_at(const TwoPortFile& file, double freq_hz, NoiseParameters& noise) {
  Interpolation how;
  return noise_at(file, freq_hz, noise, how);
}

bool Interpolation::warned() const {
  // A value taken straight from a point never warns. A step exactly at the limit does not either.
  return between && phase_step_deg > kPhaseStepWarningDeg;
}

double largest_singular_value(const SMatrix& s) {
  // The eigenvalues of S^H S are the squared singular values: their sum is
  // the squared Frobenius norm, their product |det S|^2.
  const double sum = std::norm(s.s11) + std::norm(s.s12) + std::norm(s.s21) + std::norm(s.s22);
  const double product = std::norm(s.s11 * s.s22 - s.s12 * s.s21);
  // The eigenvalues are (sum +- sqrt(sum^2 - 4 product)) / 2, and the larger one is wanted. When
  // both are equal, rounding can push the difference slightly below 0, so it is held at 0 before
  // the root. With S21 = 2 and the rest 0, sum is 4 and product 0, which gives sqrt(0.5 * (4 + 4))
  // = 2.
  const double discriminant = std::fmax(sum * sum - 4.0 * product, 0.0);
  return std::sqrt(0.5 * (sum + std::sqrt(discriminant)));
}

InputError check_passive(const TwoPortFile& file) {
  for (const NetworkPoint& p : file.network) {
    const double sigma = largest_singular_value(p.s);
    // Stops at the first point above the limit, which is the lowest such frequency. The negated
    // comparison also refuses a NaN, which a plain > would let through.
    if (!(sigma <= 1.0 + kPassivityTolerance)) {
      return refused(file.path, p.line,
                     "the network is not passive at " + frequency_text(p.freq_hz) +
                         ": the largest singular value of S is " + shortest(sigma) +
                         ", above 1 + " + shortest(kPassivityTolerance));
    }
  }
  return InputError{};
}

InputError check_passive_between(const TwoPortFile& file, double freq_hz, const SMatrix& s,
                                 const Interpolation& how) {
  // Passive neighbours do not ensure a passive value between them, as each parameter is
  // interpolated on its own. Take all four magnitudes 0.707, S11 and S22 at 45 degrees and S12 and
  // S21 at -45, with every sign reversed at the next point: both ends have a largest singular
  // value of 1, but halfway all phases are 0 and it is 1.41. The message quotes how, so how must
  // come from the s_at call that gave s.
  const double sigma = largest_singular_value(s);
  if (sigma <= 1.0 + kPassivityTolerance) return InputError{};
  return refused(file.path, 0,
                 "interpolated at " + frequency_text(freq_hz) + " (between " +
                     frequency_text(how.low_hz) + " and " + frequency_text(how.high_hz) +
                     ") the network is not passive: the largest singular value of S is " +
                     shortest(sigma) + ", above 1 + " + shortest(kPassivityTolerance) +
                     "; give the file at this frequency or at more frequencies");
}

}  // namespace nf::report
