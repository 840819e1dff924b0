// The POSIX platform against real files in a temporary folder.
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "services/failure.h"
#include "support/child_process.h"
#include "support/failure_numbers.h"
#include "textio/units.h"

using nf::testing::code_of;
using nf::testing::status_of;

namespace nf {
namespace {

using testing::TempDir;

// Hands the name over as pointer and length, the form the unit layer uses too.
IoResult open_name(PosixPlatform& platform, const std::string& name, Access access) {
  return platform.open_existing(name.data(), static_cast<int>(name.size()), access);
}

// Asks the system directly, so the check on a created file does not depend on the class under
// test.
bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// Error 2 is for a missing last part of the name and error 3 for a bad path to it. Both accesses
// that allow writing must leave the folder empty.
TEST(PosixPlatformTest, MissingFileIsNotCreated) {
  TempDir dir;
  PosixPlatform platform;
  const std::string name = dir.path() + "/missing.dat";
  for (const Access access : {Access::read_write, Access::write_only, Access::read_only}) {
    const IoResult result = open_name(platform, name, access);
    EXPECT_EQ(result.error, 2);
  }
  EXPECT_FALSE(exists(name));
  EXPECT_TRUE(dir.entries().empty());
  // A missing folder on the way is "no such path".
  EXPECT_EQ(open_name(platform, dir.path() + "/nodir/missing.dat", Access::read_only).error, 3);
  // A plain file used as a folder gives the same error 3 as a missing folder; the system reports
  // it as ENOTDIR.
  dir.write_file("plain", "x");
  EXPECT_EQ(open_name(platform, dir.path() + "/plain/missing.dat", Access::read_only).error, 3);
}

// POSIX lets a folder be opened for reading, so the read-only case needs a check of its own in the
// platform, which must also give the descriptor back.
TEST(PosixPlatformTest, DirectoryIsAccessDenied) {
  TempDir dir;
  PosixPlatform platform;
  for (const Access access : {Access::read_write, Access::write_only, Access::read_only}) {
    EXPECT_EQ(open_name(platform, dir.path(), access).error, 5);
  }
  // Nothing was left open: all table slots are still free.
  dir.write_file("f", "");
  // Fills the table on purpose without closing. If a refused folder had kept a slot, one of these
  // opens would fail before the last round.
  for (int i = 0; i < PosixPlatform::kMaxOpenFiles; ++i) {
    EXPECT_EQ(open_name(platform, dir.path() + "/f", Access::read_only).error, 0);
  }
  // One file more than the table holds gives error 4, the number also used when the system itself
  // runs out of descriptors.
  EXPECT_EQ(open_name(platform, dir.path() + "/f", Access::read_only).error, 4);
}

// One character above the limit must be refused and not cut, since a cut name could reach another
// file. The number is the one ENAMETOOLONG maps to.
TEST(PosixPlatformTest, NameTooLongIsNoSuchPath) {
  PosixPlatform platform;
  const std::string name(PosixPlatform::kMaxNameLength + 1, 'a');
  EXPECT_EQ(open_name(platform, name, Access::read_only).error, 3);
}

TEST(PosixPlatformTest, FileIsReadInBlocks) {
  TempDir dir;
  std::string bytes;
  // The values run through 0 to 250, so zero bytes, CR, LF and Ctrl-Z occur and must pass
  // unchanged. The pattern repeats after 251 bytes, which does not divide 512, so a repeated or
  // swapped block would show.
  for (int i = 0; i < 1300; ++i) bytes += static_cast<char>(i * 7 % 251);
  dir.write_file("big.dat", bytes);
  PosixPlatform platform;
  const IoResult opened = open_name(platform, dir.path() + "/big.dat", Access::read_only);
  ASSERT_EQ(opened.error, 0);
  EXPECT_GE(opened.value, PosixPlatform::kFirstFileHandle);
  // The descriptor, too, stays above the standard descriptors 0 to 4.
  EXPECT_GE(platform.descriptor_of(opened.value), PosixPlatform::kFirstFileHandle);
  std::string got;
  std::vector<int> counts;
  char block[512];
  // End of file is a read of zero bytes without an error, not an error number. The 1300 bytes
  // arrive as 512, 512 and 276, then 0.
  for (;;) {
    const IoResult r = platform.read(opened.value, block, 512);
    ASSERT_EQ(r.error, 0);
    counts.push_back(r.value);
    if (r.value == 0) break;
    got.append(block, static_cast<std::size_t>(r.value));
  }
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(counts, (std::vector<int>{512, 512, 276, 0}));
  // The position was at the end, 1300, and the call returns the new one, 1300 - 10 = 1290.
  EXPECT_EQ(platform.seek_relative(opened.value, -10).value, 1290);
  EXPECT_EQ(platform.close(opened.value), 0);
  // The handle is invalid once closed: a second close and a read both give error 6.
  EXPECT_EQ(platform.close(opened.value), 6);
  EXPECT_EQ(platform.read(opened.value, block, 1).error, 6);
}

// A write of zero bytes cuts the file at the current position, here behind "new". Without it the
// result would be "new contents that are long". Closing a written unit relies on this.
TEST(PosixPlatformTest, ZeroByteWriteCutsTheFile) {
  TempDir dir;
  dir.write_file("out.dat", "old contents that are long");
  PosixPlatform platform;
  const IoResult opened = open_name(platform, dir.path() + "/out.dat", Access::read_write);
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(platform.write(opened.value, "new", 3).value, 3);
  EXPECT_EQ(platform.write(opened.value, "", 0).error, 0);
  EXPECT_EQ(platform.close(opened.value), 0);
  EXPECT_EQ(testing::read_file(dir.path() + "/out.dat"), "new");
}

// The three access attempts on a file the user may only read: the first two
// are refused as access denied, the third opens it. The super-user ignores
// file permissions, so as root the attempts run in a child process that has
// given up its privileges for those of "nobody".
int read_only_attempts(const std::string& name) {
  PosixPlatform platform;
  // Collects a bit per wrong attempt instead of using test macros, because a failure recorded in
  // the child would be lost to the parent. The sum, 0 to 7, fits an exit status; 3 would mean that
  // neither writing access was refused with error 5.
  int wrong = 0;
  if (open_name(platform, name, Access::read_write).error != 5) wrong |= 1;
  if (open_name(platform, name, Access::write_only).error != 5) wrong |= 2;
  if (open_name(platform, name, Access::read_only).error != 0) wrong |= 4;
  return wrong;
}

TEST(PosixPlatformTest, ReadOnlyFileRefusesWritingAccess) {
  TempDir dir;
  dir.write_file("ro.dat", "r");
  const std::string name = dir.path() + "/ro.dat";
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(read_only_attempts(name), 0);
    return;
  }
  // The child runs as another user and needs search permission on the folder, otherwise even the
  // read-only attempt would be refused.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Status 100 lies outside the 0 to 7 of the attempts, so the two results cannot be confused.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ::_exit(read_only_attempts(name));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has meaning only if the child ended by itself and not by a signal, so this is
  // checked before it is read.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "could not become nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "wrong attempts (1 read/write, 2 write-only, 4 read-only)";
}

TEST(PosixPlatformTest, ErrnoMapping) {
  struct Case {
    int error_number;
    int error;
  };
  // Several errno values share one number: permission, read-only file system, busy program and
  // folder all become 5. A full disk, an I/O error and an invalid argument become 31.
  const Case cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},
                        {ENFILE, 4}, {EACCES, 5},  {EPERM, 5},        {EROFS, 5},  {ETXTBSY, 5},
                        {EISDIR, 5}, {EBADF, 6},   {ENOMEM, 8},       {ENXIO, 15}, {ENODEV, 15},
                        {EIO, 31},   {ENOSPC, 31}, {EINVAL, 31}};
  for (const Case& c : cases) EXPECT_EQ(platform_error_from_errno(c.error_number), c.error);
}

// The tail is rebuilt from the arguments after the program name, with one blank in front of each,
// so a tail that is not empty begins with a blank.
TEST(PosixPlatformTest, CommandTail) {
  const char* argv[] = {"noisefit", "first.dat,second.dat", "x"};
  PosixPlatform with_arguments(3, argv);
  char buffer[100];
  const int length = with_arguments.command_tail(buffer, 100);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), " first.dat,second.dat x");
  // The argument count decides and not the array: with a count of 1 the words behind the program
  // name are not used.
  PosixPlatform without(1, argv);
  EXPECT_EQ(without.command_tail(buffer, 100), 0);
  // A long tail reports its whole length and copies what fits.
  const std::string word(300, 'w');
  const char* long_argv[] = {"noisefit", word.c_str()};
  PosixPlatform long_tail(2, long_argv);
  // One blank and 300 letters make 301, although the buffer takes 100. The caller must compare the
  // result with its buffer size before using the bytes.
  EXPECT_EQ(long_tail.command_tail(buffer, 100), 301);
  EXPECT_EQ(std::string(buffer, 3), " ww");
}

TEST(PosixPlatformTest, ConsoleOutputGoesToTheTerminalOrStandardOutput) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Keeps the real standard output so it can be put back. Until then no result is checked after
  // the redirection, because a failure message would go into the pipe and spoil the bytes
  // compared.
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  PosixPlatform platform;
  ASSERT_EQ(::dup2(pipe_ends[1], 1), 1);
  const IoResult console = platform.write(0, "c0", 2);
  const IoResult standard = platform.write(1, "s1", 2);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(pipe_ends[1]);
  char got[8] = {};
  // One read is enough: both short writes are already in the pipe, and the write ends are closed,
  // so it cannot wait for more.
  const ssize_t n = ::read(pipe_ends[0], got, sizeof got);
  ::close(pipe_ends[0]);
  EXPECT_EQ(console.value, 2);
  EXPECT_EQ(standard.value, 2);
  const int mode = ::fcntl(0, F_GETFL);
  // Repeats the condition for using the terminal: descriptor 0 is a terminal and is open for
  // writing. The expected bytes therefore depend on how the test is started; with input from a
  // file or pipe, "c0" goes to standard output in front of "s1".
  const bool terminal = ::isatty(0) == 1 && mode != -1 && (mode & O_ACCMODE) != O_RDONLY;
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(n)), terminal ? "s1" : "c0s1");
}

// The whole layer on real files: a file connected by name, read in blocks.
TEST(PosixPlatformTest, UnitReadsARealFileAcrossBlocks) {
  TempDir dir;
  std::string data;
  std::vector<std::string> lines;
  for (int i = 0; i < 120; ++i) {
    lines.push_back(std::to_string(i) + " 0.25 " + std::to_string(i * 3) + ".5");
    // CR LF and LF ends alternate, and both must vanish from the text. With at least 11 characters
    // a line, the 120 lines fill more than two blocks of 512, so some lines cross a block border.
    data += lines.back() + (i % 2 == 0 ? "\r\n" : "\n");
  }
  dir.write_file("meas.dat", data);
  PosixPlatform platform;
  nf::Run run(platform);
  start_io(run);
  const std::string name = dir.path() + "/meas.dat";
  std::vector<std::string> got;
  try {
    open_unit(run, 7, name.data(), static_cast<int>(name.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      begin_statement(run, 7, Direction::read);
      // The longest line, "119 0.25 357.5", has 14 characters, so 20 takes in any line whole. The
      // question marks would remain visible if the rest were not filled with blanks.
      std::string text(20, '?');
      get_chars(run, text.data(), 20);
      end_statement(run);
      // Removes the filling. For a line of blanks alone the search gives npos, and npos + 1 is 0,
      // which yields an empty text.
      got.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    // One statement beyond the last line must throw, so the line after it is reached only on an
    // error. A failure that came too early is caught as well, but then the comparison of the lines
    // fails.
    begin_statement(run, 7, Direction::read);
    char c;
    get_chars(run, &c, 1);
    ADD_FAILURE() << "no end of file";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(code_of(failure), 1298);
  }
  close_all_units(run);
  EXPECT_EQ(got, lines);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"meas.dat"});
}

}  // namespace
}  // namespace nf
