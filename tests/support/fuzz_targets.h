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

// The byte that separates the parts of a dialogue input.
inline constexpr char kPartSeparator = '\x1e';

}  // namespace nf::fuzzing
