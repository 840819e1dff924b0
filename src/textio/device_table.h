// The names a unit can be connected by: the built-in devices, the characters
// a file name may hold, and the failure class of each platform error.
#pragma once

#include "platform/platform.h"
#include "services/failure_codes.h"

namespace nf {

struct Device {
  char name[5];  // four characters, blank-padded, upper case
  Handle write_handle;
  Handle read_handle;
};

inline constexpr Device kDevices[] = {
    {"USER", 1, 0},  // console (standard output, standard input)
    {"CON ", 1, 0},  // console
    {"LINE", 3, 3},  // serial line (the auxiliary device)
    {"LPT1", 4, 4},  // printer
    {"PRN ", 4, 4},  // printer
    {"ERR ", 2, 2},  // standard error
};

// Legal file-name characters: 33 to 126 without " * + , ; = ?, and 128 to
// 252. The slash is legal: it separates directories.
struct FileNameChars {
  bool legal[256] = {};
  constexpr FileNameChars() {
    for (int c = 33; c <= 126; ++c) legal[c] = true;
    constexpr char kExcluded[] = "\"*+,;=?";
    for (int i = 0; kExcluded[i] != '\0'; ++i) {
      legal[static_cast<unsigned char>(kExcluded[i])] = false;
    }
    for (int c = 128; c <= 252; ++c) legal[c] = true;
  }
};
inline constexpr FileNameChars kFileNameChars;

inline constexpr bool is_file_name_char(char c) {
  return kFileNameChars.legal[static_cast<unsigned char>(c)];
}

// The failure class of a platform error 0 to 18; every larger (or unknown)
// error is a file-system failure.
inline constexpr FailureClass kPlatformErrorClasses[19] = {
    FailureClass::file_system,    FailureClass::operation,   FailureClass::file_not_found,
    FailureClass::file_not_found, FailureClass::file_system, FailureClass::protected_file,
    FailureClass::file_system,    FailureClass::file_system, FailureClass::file_system,
    FailureClass::file_system,    FailureClass::file_system, FailureClass::data_format,
    FailureClass::file_system,    FailureClass::data_format, FailureClass::file_system,
    FailureClass::unknown_device, FailureClass::file_system, FailureClass::file_system,
    FailureClass::file_system,
};

inline constexpr FailureClass platform_error_class(int error) {
  return error >= 0 && error <= 18 ? kPlatformErrorClasses[error] : FailureClass::file_system;
}

}  // namespace nf
