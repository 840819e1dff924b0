// The names a unit can be connected by: the built-in devices, the characters
// a file name may hold, and the failure class of each platform error.
#pragma once

#include "textio/platform.h"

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

// Failure classes used by the I/O layer.
inline constexpr int kClassOperation = 3;
inline constexpr int kClassFileSystem = 4;
inline constexpr int kClassFileName = 7;
inline constexpr int kClassDeviceFull = 8;
inline constexpr int kClassUnknownDevice = 9;
inline constexpr int kClassFileNotFound = 10;
inline constexpr int kClassProtectedFile = 11;
inline constexpr int kClassDataFormat = 14;

// The failure class of a platform error 0 to 18; every larger (or unknown)
// error is a file-system failure.
inline constexpr int kPlatformErrorClasses[19] = {
    kClassFileSystem,    kClassOperation,  kClassFileNotFound, kClassFileNotFound, kClassFileSystem,
    kClassProtectedFile, kClassFileSystem, kClassFileSystem,   kClassFileSystem,   kClassFileSystem,
    kClassFileSystem,    kClassDataFormat, kClassFileSystem,   kClassDataFormat,   kClassFileSystem,
    kClassUnknownDevice, kClassFileSystem, kClassFileSystem,   kClassFileSystem,
};

inline constexpr int platform_error_class(int error) {
  return error >= 0 && error <= 18 ? kPlatformErrorClasses[error] : kClassFileSystem;
}

}  // namespace nf
