// The layout of a measurement file: comments, the option line, grouping by
// frequency.
#include "report/reading/measurement_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "report/reading/option_words.h"
#include "report/vocabulary/numbers.h"
#include "report/vocabulary/text_words.h"

namespace nf::report {
namespace {

// Turns a measurement file's bytes into text the number reader can take, then sorts the
// measurements read from that text by frequency. LayoutScanner is a state machine over the bytes:
// take passes number text on, drops comments and collects the option line, which read_option_line
// parses when its line ends; finish closes a last line that has no line end. The layout filled
// there later tells group_by_frequency the unit and the form of the source reflection. Refusals
// are returned as InputError values; the scanner also keeps its own in error_, which stops further
// scanning.
constexpr const char* kOptionWords =
    "a unit Hz, kHz, MHz or GHz, MA or RI and U, or Y or HOTCOLD [DBM|W] for raw bench data";

// A value of a measurement as the file wrote it: the reader keeps the
// program's single-precision number, whose shortest decimal is the one
// written (0.9, not the double 0.8999999761581421 the single is).
std::string as_read(double value) {
  Real single;
  // The shortest decimal of the double stands in when nearest_real gives no single for the value.
  return nearest_real(value, single) ? shortest(single) : shortest(value);
}

// Words are taken one by one into layout, so a refusal can leave it partly filled; the caller sets
// has_option_line only after success. Rules that join two words wait until the loop is over,
// because words may come in any order: "# W GHz HOTCOLD" is as good as "# GHz HOTCOLD W".
InputError read_option_line(const std::string& shown, long line, std::string_view body,
                            MeasurementLayout& layout) {
  bool have_unit = false;
  bool have_form = false;
  bool have_power_unit = false;
  long power_word_line = 0;
  for (const std::string_view word : option_line_words(body)) {
    std::string quoted = "\"";
    quoted.append(word).append("\"");
    // The raw layouts' words: what the bench measured, and the powers' unit.
    const std::string spelled = upper(word);
    if (spelled == "Y" || spelled == "HOTCOLD") {
      // Any raw word already seen refuses this one, so "Y Y" is refused just as "Y HOTCOLD" is.
      if (layout.raw != RawKind::none) {
        return refused(shown, line, "the option line names two raw layouts (Y or HOTCOLD)");
      }
      layout.raw = spelled == "Y" ? RawKind::y_factor : RawKind::hot_cold;
      continue;
    }
    if (spelled == "U") {
      if (layout.has_u) return refused(shown, line, "the option line names U twice");
      layout.has_u = true;
      continue;
    }
    if (spelled == "DBM" || spelled == "W") {
      if (have_power_unit) {
        return refused(shown, line, "the option line names two power units (DBM or W)");
      }
      have_power_unit = true;
      power_word_line = line;
      layout.powers_in_watts = spelled == "W";
      continue;
    }
    const OptionWord* found = find_option_word(word);
    if (found != nullptr && found->kind == OptionWordKind::unit) {
      if (have_unit) {
        return refused(shown, line,
                       "the option line names two frequency units (" +
                           std::string(unit_name(layout.unit)) + " and " + quoted + ")");
      }
      have_unit = true;
      layout.unit = found->unit;
      continue;
    }
    // The dB form is kept out of this branch so that it reaches the refusal below, which says what
    // to write instead, rather than the general one for unknown words.
    if (found != nullptr && found->kind == OptionWordKind::format &&
        found->format != PairFormat::db) {
      if (have_form) {
        return refused(shown, line, "the option line names two forms of Gamma_s (MA or RI)");
      }
      have_form = true;
      layout.form =
          found->format == PairFormat::ma ? GammaForm::magnitude_angle : GammaForm::real_imaginary;
      continue;
    }
    if (found != nullptr && found->kind == OptionWordKind::format) {
      return refused(shown, line,
                     "the option line word \"" + std::string(word) +
                         "\": Gamma_s in dB is not read; give MA (magnitude, angle) or RI (real, "
                         "imaginary)");
    }
    return refused(shown, line,
                   "the option line word " + quoted + " is not understood (" + kOptionWords + ")");
  }
  if (!have_unit) {
    return refused(shown, line,
                   "the option line names no frequency unit (" + std::string(kOptionWords) + ")");
  }
  // Tested only here because the power unit may be written before HOTCOLD. HOTCOLD without a power
  // unit passes, and powers_in_watts then stays false, meaning dBm.
  if (have_power_unit && layout.raw != RawKind::hot_cold) {
    return refused(shown, power_word_line,
                   "DBM or W names the unit of hot and cold powers: it goes with HOTCOLD");
  }
  if (layout.has_u && layout.raw != RawKind::none) {
    return refused(shown, line,
                   "U gives a noise figure's uncertainty: a raw layout (Y or HOTCOLD) takes "
                   "--sigma-y and the ENR table's instead");
  }
  if (have_form && layout.raw != RawKind::none) {
    return refused(shown, line,
                   "a raw layout (Y or HOTCOLD) has no Gamma_s (the tuner file gives it): MA or RI "
                   "does not go with it");
  }
  return InputError{};
}

// The bytes before the first line feed or the first of ends, found with
// memchr within the line, so that every byte is looked at a few times at
// most.
std::size_t run_before(std::string_view bytes, std::string_view ends) {
  const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
  std::size_t n = lf == nullptr
                      ? bytes.size()
                      : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
  // Each search looks only at the n bytes still in question, so n can only shrink and ends as the
  // nearest stop, whatever the order of ends. For "1 2!x" followed by CR LF, the line feed gives
  // 6, "!" cuts that to 3, and the CR is then looked for in those 3 bytes only.
  for (const char c : ends) {
    const void* at = std::memchr(bytes.data(), c, n);
    if (at != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data());
  }
  return n;
}

std::size_t blanks_at(std::string_view bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && (bytes[n] == ' ' || bytes[n] == '\t')) ++n;
  return n;
}

}  // namespace

// The first refusal ends the scan: take leaves its loop on error_, and finish tests error_ before
// State::passed, which on its own would mean success.
void LayoutScanner::refuse(InputError error) {
  error_ = std::move(error);
  state_ = State::passed;
}

// Must run before line_ moves on, since both the refusals and option_line use the current line
// number. The collected text is released at once, as a second option line is refused and never
// collected.
void LayoutScanner::end_option_line() {
  if (error_) return;
  InputError error = read_option_line(shown_, static_cast<int>(line_), option_, layout_);
  option_.clear();
  option_.shrink_to_fit();
  if (error) return refuse(std::move(error));
  layout_.has_option_line = true;
  layout_.option_line = static_cast<int>(line_);
}

void LayoutScanner::flush_blanks(std::string& numbers) {
  numbers += blanks_;
  blanks_.clear();
}

// Leading blanks are held until the line shows what it is (an option line
// passes on only its line end), but never more than this many.
constexpr std::size_t kHeldBlanks = 4096;

// The count of matched bytes is a member, so a mark split between two calls of take is still
// recognised.
LayoutScanner::Step LayoutScanner::take_mark(char c, std::string& numbers) {
  if (past_mark_) return Step::go_on;
  if (c == kByteOrderMark[mark_matched_]) {
    if (++mark_matched_ == kByteOrderMark.size()) past_mark_ = true;
    return Step::consumed;
  }
  // No mark after all: the bytes matched so far are the file's own.
  past_mark_ = true;
  // past_mark_ has to be set before this nested call of take; otherwise the replayed bytes would
  // be matched against the mark again, without end. If two mark bytes are followed by "1", those
  // two go through the scanner as ordinary text first, and the "1" is then handled by the outer
  // call.
  if (mark_matched_ > 0 && !take(kByteOrderMark.substr(0, mark_matched_), numbers)) {
    return Step::stop;
  }
  return Step::go_on;
}

// Returns how many bytes it dealt with; 0 sends the next byte through the single-byte steps of
// take. Option text gets no run here, because its bytes are counted against the length limit one
// at a time.
std::size_t LayoutScanner::take_run(std::string_view rest, std::string& numbers) {
  std::size_t run = 0;
  if (state_ == State::data) {
    run = run_before(rest, "!\r\x1A");
    numbers.append(rest.substr(0, run));
  } else if (state_ == State::comment || state_ == State::option_comment) {
    // Inside a comment a further "!" means nothing, so only a line end or byte 26 stops the run.
    run = run_before(rest, "\r\x1A");
  } else if (state_ == State::line_start) {
    run = blanks_at(rest);
    blanks_.append(rest.substr(0, run));
    if (blanks_.size() >= kHeldBlanks) {
      // Whole multiples are passed on, so the result does not depend on how the file was cut into
      // pieces: 10000 blanks pass on 8192 and hold 1808.
      const std::size_t passed = blanks_.size() / kHeldBlanks * kHeldBlanks;
      numbers.append(blanks_, 0, passed);
      blanks_.erase(0, passed);
    }
  }
  return run;
}

// An option line or a comment adds nothing here but its line end, and that keeps line numbers in
// the passed text equal to those of the file. The option line is judged before line_ is raised,
// and a refusal leaves the line end out.
bool LayoutScanner::end_line(std::string& numbers, std::string_view line_end) {
  if (state_ == State::line_start) flush_blanks(numbers);
  if (state_ == State::option || state_ == State::option_comment) end_option_line();
  if (error_) return false;
  numbers += line_end;
  state_ = State::line_start;
  ++line_;
  return true;
}

// Called with the byte that follows a held CR. On go_on the CR has been settled and c itself is
// still to be handled by the caller.
LayoutScanner::Step LayoutScanner::take_after_cr(char c, std::string& numbers) {
  pending_cr_ = false;
  if (c == '\n') return end_line(numbers, "\r\n") ? Step::consumed : Step::stop;
  // A CR not followed by a line feed is an ordinary character.
  if (state_ == State::line_start) {
    flush_blanks(numbers);
    // A lone CR counts as content, so an option line on a later line is refused as coming after
    // the first measurement.
    seen_number_ = true;
    state_ = State::data;
  }
  if (state_ == State::data) numbers += '\r';
  if (state_ == State::option) option_ += '\r';
  return Step::go_on;
}

void LayoutScanner::take_at_line_start(char c, std::string& numbers) {
  if (c == ' ' || c == '\t') {
    blanks_ += c;
  } else if (c == '!') {
    flush_blanks(numbers);
    state_ = State::comment;
  } else if (c == '#') {
    // The held blanks belong to the option line and go with it.
    blanks_.clear();
    if (layout_.has_option_line) {
      refuse(refused(
          shown_, line_,
          "a second option line (the first is line " + std::to_string(layout_.option_line) + ")"));
    } else if (seen_number_) {
      refuse(refused(shown_, line_, "the option line comes after the first measurement"));
    } else {
      state_ = State::option;
    }
  } else {
    flush_blanks(numbers);
    // Any character that is not a blank, "!" or "#" counts as the start of a measurement, digit or
    // not; whether it is a number is left to the reader.
    seen_number_ = true;
    state_ = State::data;
    numbers += c;
  }
}

void LayoutScanner::take_in_line(char c, std::string& numbers) {
  switch (state_) {
    case State::line_start:
      take_at_line_start(c, numbers);
      break;
    case State::data:
      if (c == '!') {
        state_ = State::comment;
      } else {
        numbers += c;
      }
      break;
    case State::comment:
    case State::option_comment:
    case State::passed:
      break;
    case State::option:
      if (c == '!') {
        state_ = State::option_comment;
      } else if (option_.size() == kMaxOptionLineBytes) {
        refuse(refused(
            shown_, line_,
            "the option line is longer than " + std::to_string(kMaxOptionLineBytes) + " bytes"));
      } else {
        option_ += c;
      }
      break;
  }
}

// May be called again and again with pieces cut anywhere, since all that spans a cut is held in
// members. The order of steps matters: the mark first, then the passed state, then runs, then a
// held CR, and last the byte by its own meaning.
bool LayoutScanner::take(std::string_view bytes, std::string& numbers) {
  for (std::size_t at = 0; at < bytes.size() && !error_; ++at) {
    const char c = bytes[at];
    const Step mark = take_mark(c, numbers);
    if (mark == Step::consumed) continue;
    if (mark == Step::stop) break;
    if (state_ == State::passed) {
      // From a byte 26 on, where the reader stops, the text is passed on as
      // it is.
      numbers.append(bytes.substr(at));
      return true;
    }
    // No run is taken while a CR is held, since the very next byte decides whether that CR ends
    // the line.
    if (!pending_cr_) {
      // Runs of ordinary bytes in one go: a number line's bytes up to the
      // next byte that matters, a comment's, the blanks that begin a line.
      const std::size_t run = take_run(bytes.substr(at), numbers);
      if (run > 0) {
        // One less than the run, because the loop's own step moves past its last byte.
        at += run - 1;
        continue;
      }
    }
    if (pending_cr_) {
      const Step after = take_after_cr(c, numbers);
      if (after == Step::consumed) continue;
      if (after == Step::stop) break;
    }
    if (c == '\x1A') {
      if (state_ == State::line_start) flush_blanks(numbers);
      // Byte 26 ends an option line as a line feed would, so its words are judged before the rest
      // is passed on. The byte itself is passed on too, so that the reader meets it and stops
      // there.
      if (state_ == State::option || state_ == State::option_comment) end_option_line();
      if (error_) break;
      state_ = State::passed;
      numbers.append(bytes.substr(at));
      return true;
    }
    if (c == '\r') {
      // The CR is not written yet; it may be the last byte of this piece, with its line feed in
      // the next.
      pending_cr_ = true;
    } else if (c == '\n') {
      if (!end_line(numbers, "\n")) break;
    } else {
      take_in_line(c, numbers);
    }
  }
  return !error_;
}

// Call once after the last piece. A CR still held has no line feed after it and is treated as in
// take_after_cr. The state ends as passed, so calling it again adds nothing and gives the same
// answer.
bool LayoutScanner::finish(std::string& numbers) {
  if (error_) return false;
  if (state_ == State::passed) return true;
  if (pending_cr_) {
    pending_cr_ = false;
    if (state_ == State::line_start) {
      flush_blanks(numbers);
      seen_number_ = true;
      state_ = State::data;
    }
    if (state_ == State::data) numbers += '\r';
    if (state_ == State::option) option_ += '\r';
  }
  if (state_ == State::line_start) flush_blanks(numbers);
  if (state_ == State::option || state_ == State::option_comment) end_option_line();
  state_ = State::passed;
  return !error_;
}

InputError scan_measurement_layout(const std::string& shown, std::string_view text,
                                   MeasurementLayout& layout, std::string& numbers) {
  numbers.clear();
  // Scanning only removes bytes, so the text's own size is enough room.
  numbers.reserve(text.size());
  LayoutScanner scanner(shown);
  if (scanner.take(text, numbers)) scanner.finish(numbers);
  // The layout is handed over even after a refusal, when it may be incomplete; the returned error
  // decides whether it counts.
  layout = scanner.layout();
  return scanner.error();
}

InputError group_by_frequency(const std::string& shown, const MeasurementLayout& layout,
                              const std::vector<SweepRecord>& records,
                              std::vector<FrequencyGroup>& groups) {
  groups.clear();
  if (records.empty()) return refused(shown, 0, "no measurements found");
  const char* unit = unit_name(layout.unit);
  // The map's order gives the increasing frequencies, and its key joins equal values however they
  // were written. Indices are added in file order within each frequency.
  std::map<double, std::vector<int>> by_freq;
  // A frequency written as the one before it (a sweep's measurements come
  // frequency by frequency) is that one's.
  const std::string* previous_freq = nullptr;
  double previous_hz = 0.0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SweepRecord& r = records[i];
    const auto number = [i] { return "measurement " + std::to_string(i + 1); };
    double hz = previous_hz;
    if (previous_freq == nullptr || r.freq != *previous_freq) {
      if (!decimal_hz(r.freq, layout.unit, hz) || !std::isfinite(hz)) {
        return refused(shown, r.line, "the frequency of " + number() + " is not finite");
      }
      if (!(hz > 0.0)) {
        return refused(
            shown, r.line,
            "the frequency " + r.freq + " " + unit + " of " + number() + " is not above zero");
      }
      // Set only after both checks, so a repeated frequency may skip them. The pointer stays valid
      // because records is not changed here.
      previous_freq = &r.freq;
      previous_hz = hz;
    }
    if (layout.raw != RawKind::none) {
      // No Gamma_s: the tuner state's calibration gives it.
    } else if (layout.form == GammaForm::magnitude_angle) {
      // Written as a negated range so that a NaN, which fails every comparison, is refused as
      // well.
      if (!(r.gamma_1 >= 0.0 && r.gamma_1 < 1.0)) {
        return refused(
            shown, r.line,
            "the magnitude " + as_read(r.gamma_1) + " of " + number() +
                " is not a reflection coefficient of a passive source (0 <= mag < 1)" +
                (r.gamma_1 < 0.0 ? "; a negative magnitude: if the values are real and imaginary "
                                   "parts, write RI on the option line"
                                 : ""));
      }
    } else if (!(std::hypot(r.gamma_1, r.gamma_2) < 1.0)) {
      return refused(shown, r.line,
                     "Gamma_s " + as_read(r.gamma_1) + (r.gamma_2 < 0 ? " - j" : " + j") +
                         as_read(std::fabs(r.gamma_2)) + " of " + number() +
                         " is not a reflection coefficient of a passive source (|Gamma_s| < 1)");
    }
    by_freq[hz].push_back(static_cast<int>(i));
  }
  for (const auto& [freq, members] : by_freq) {
    const int count = static_cast<int>(members.size());
    if (count < kMinMeasurementsPerFrequency || count > kMaxMeasurements) {
      std::string lines;
      if (count < kMinMeasurementsPerFrequency) {
        for (std::size_t k = 0; k < members.size(); ++k) {
          lines += (k == 0 ? "" : ", ") +
                   std::to_string(records[static_cast<std::size_t>(members[k])].line);
        }
      }
      const std::string what =
          count < kMinMeasurementsPerFrequency
              ? std::to_string(count) + " measurement" + (count == 1 ? "" : "s") + " (line" +
                    (count == 1 ? " " : "s ") + lines + "); each frequency needs at least " +
                    std::to_string(kMinMeasurementsPerFrequency)
              : std::to_string(count) + " measurements; at most " +
                    std::to_string(kMaxMeasurements) + " per frequency";
      // Groups already built for lower frequencies are dropped, so a refusal leaves groups empty.
      groups.clear();
      return refused(
          shown, 0,
          "frequency " + touchstone_frequency(freq, layout.unit) + " " + unit + ": " + what);
    }
    FrequencyGroup group;
    group.freq_hz = freq;
    group.records = members;
    groups.push_back(std::move(group));
  }
  return InputError{};
}

}  // namespace nf::report
