// The bodies of the fuzz targets, as plain functions: the libFuzzer programs
// under fuzz/ call them with the bytes the fuzzer makes, and the corpus
// replay test calls them with every file of the committed corpus.
//
// Each runs the program's code over a platform in memory and checks the
// invariants of what it ran. It returns an empty text when every invariant
// holds, else a description of the first one broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nf::fuzzing {

// Free-form reads of reals. The first byte chooses the number of items of
// each statement (1 to 16) and whether the unit is the console or a file;
// the other bytes are the input. Statements are read one after another until
// one fails. Every failure must be one that free-form input defines, and
// every item must hold its old value or a valid single-precision pattern.
// With bit 5 of the first byte set, the other bytes are instead one number
// token (only its characters of digits, point, signs and exponent letters,
// at most 132), read as one item and compared with an independent
// conversion: the number syntax checked on its own, the C library's
// strtod and the machine's narrowing to single precision.
std::string fuzz_free_input(const std::uint8_t* data, std::size_t size);

// F and I editing: every four bytes are one 32-bit pattern, edited under
// F5.3, F7.2, F5.2, F9.3, F6.2, F8.3 and F8.4 and compared with the
// independent decimal oracle, directly and through the console texts that
// hold these fields; the pattern as an integer under I1.
std::string fuzz_field_editing(const std::uint8_t* data, std::size_t size);

// A whole dialogue. The bytes are split at the first two record separators
// (byte 30) into the measurement file's bytes (the file "m.dat"), the
// standard input, and the command-line words (one per line). The output must
// consist of the dialogue's records, the blank-name texts and at most one
// failure report, which is then the last text before the two closing line
// ends; the exit status must match the way the run ended; no file may be
// created or changed and every handle must be closed.
std::string fuzz_dialogue(const std::uint8_t* data, std::size_t size);

// The output check of fuzz_dialogue: the bytes a run wrote to standard
// output and its exit status.
std::string check_dialogue_output(const std::string& out, int exit_status);

// noisefit-report's whole run, in process, in a scratch folder of the real
// file system. Bytes 0 and 1 choose option words from a fixed list (bit 0
// --json, 1 --touchstone, 2 --svg out.svg, 3 --merge-s2p in.s2p, 4 --output
// out.s2p, 5 --force, 6 --strict, 7 --circle, 8 --nf, 9 --freq, 10 a second
// --circle), bit 11 reads FILE from standard input ("-"), bit 12 puts old
// out.svg and out.s2p in the folder. The other bytes are split at the first
// two record separators into the words part, the measurement file (m.dat,
// also standard input) and IN (in.s2p). Lines 1 to 3 of the words part
// replace the values of --circle, --nf and --freq when not empty; the next
// lines, up to 8, are further words. When IN holds a record separator and
// then byte 31, IN ends there and the two bytes after them choose a stream
// on standard input (FILE "-"), a pipe fed while the report reads it: (low
// two bits of the first) 0 m.dat, 16 MiB of the filler (the second byte),
// m.dat again; 1 160 MiB of the filler, then m.dat; 2 m.dat, then
// measurement lines until the report stops reading; 3 m.dat, then the filler
// until the report stops reading (160 MiB at most). With -rss_limit_mb=256
// the fuzzer checks that memory stays bounded by what the report keeps.
// The status must be 0, 2, 3 or 4; a run
// that fails changes nothing in the folder; a run that succeeds changes only
// its named outputs, writes strict JSON for --json and well-formed XML for
// --svg, and its outputs and standard output are the bytes a second run
// writes to fresh names in a fresh folder.
std::string fuzz_report(const std::uint8_t* data, std::size_t size);

// Empty when expat reads the bytes as one well-formed XML document, else
// its message and line (the SVG check of fuzz_report).
std::string xml_error(const std::string& bytes);

// The byte that separates the parts of a dialogue input.
inline constexpr char kPartSeparator = '\x1e';
// After a record separator in fuzz_report's IN part: the stream follows.
inline constexpr char kStreamMarker = '\x1f';

}  // namespace nf::fuzzing
