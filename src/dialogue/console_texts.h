// Every text the dialogue writes, as the format of its one write statement.
#pragma once

#include <cstddef>

namespace nf {

// A view of a format, not an owner: the pointer must refer to storage that lasts, as a string
// literal does.
struct ConsoleText {
  // Handed on with its length, so neither field may be changed without the other.
  const char* format;
  int length;
};

template <std::size_t N>
constexpr ConsoleText console_text(const char (&format)[N]) {
  // N counts the literal's terminating zero, which is no part of the format: "(a)" has N = 4 and
  // length 3.
  return ConsoleText{format, static_cast<int>(N - 1)};
}

namespace texts {
// In these Fortran formats a slash ends the line, so the text stands between two empty lines.
inline constexpr ConsoleText kBanner =
    console_text("(/,'  noise parameters from four Nf measurements',/)");
inline constexpr ConsoleText kAccessing =
    console_text("(/,'  accessing file: four meas. Nf data points',/)");
inline constexpr ConsoleText kEnterFileName = console_text("('  enter file name : _')");
inline constexpr ConsoleText kTableHead = console_text("('     mag     ang       Nfdb ')");
inline constexpr ConsoleText kTableRule = console_text("('    -----  -------     ----')");
// The widths 4+5+2+7+4+5 make 27 columns, as many as kTableRule has, so a change to one must be
// made in the other. Values 0.5, -45 and 1.25 print as 0.500, -45.00 and 1.25, right-aligned under
// the dashes.
inline constexpr ConsoleText kTableRow = console_text("(4X,F5.3,2X,F7.2,4X,F5.2)");
inline constexpr ConsoleText kNfopt = console_text("('  Nfopt ',/,/)");
// I1 needs an integer item and has room for one digit; by Fortran's rules a wider value prints as
// an asterisk.
inline constexpr ConsoleText kNoSolution = console_text("('  solution not available...ix=',I1)");
inline constexpr ConsoleText kNegativeStatus = console_text("('  f=(-) ')");
// Takes two reals, r first and then the figure in dB; both have the same type, so swapped
// arguments would compile.
inline constexpr ConsoleText kFitted =
    console_text("('  gradient r=',F9.3,'  -  optimum NFopt=',F6.2)");
inline constexpr ConsoleText kFittedOptimum = console_text("('     G=  ',F8.3,'m   ',F8.3,'a')");
inline constexpr ConsoleText kEnterNfopt = console_text("('  enter meas. Nfopt(db)=_ ')");
inline constexpr ConsoleText kEnterGAopt = console_text("('  enter meas. GAopt (Mag,Ang)=_')");
inline constexpr ConsoleText kRedefined = console_text("('  redefined gradient r=',F9.3)");
inline constexpr ConsoleText kEnterNFcir = console_text("(/,'  enter NFcir >',F6.2,'(db)=_')");
inline constexpr ConsoleText kRequest =
    console_text("('  gradient r=',F9.3,'  -   NFcir(db)=',F6.2)");
inline constexpr ConsoleText kCircle =
    console_text("('  Gcir=  ',F8.3,'m   ',F8.3,'a  radius=',F8.4)");
inline constexpr ConsoleText kBelowMinimum =
    console_text("(' NFcir requested is less than minimum')");
inline constexpr ConsoleText kEnterGamma = console_text("(/,' enter arbitrary Gamma mag,ang = _')");
inline constexpr ConsoleText kNoiseFigure = console_text("('  Nf(db)=',F6.2)");
// The solver's two messages, written on the console unit 0.
inline constexpr ConsoleText kZeroRow = console_text("(4X,' the size of a row = 0')");
inline constexpr ConsoleText kZeroDiagonal = console_text("(4X,' a main diag. ele. = 0')");
// The file name is read as text into its 12 characters.
inline constexpr ConsoleText kReadName = console_text("(a)");
}  // namespace texts

}  // namespace nf
