// Console input of the POSIX platform from a pipe or a regular file: the
// bytes handed out are those of the input in order, and descriptor 0 is left
// exactly where a byte-by-byte reader would have left it, at the end of the
// run and before any other service that could reach the same data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/posix_platform.h"

namespace {

// Puts a descriptor on descriptor 0 (or another standard one) for the life of
// the object.
class DescriptorSwap {
 public:
  DescriptorSwap(int replacement, int target) : target_(target), saved_(::dup(target)) {
    ::dup2(replacement, target_);
  }
  ~DescriptorSwap() {
    if (saved_ >= 0) {
      ::dup2(saved_, target_);
      ::close(saved_);
    } else {
      ::close(target_);
    }
  }
  DescriptorSwap(const DescriptorSwap&) = delete;
  DescriptorSwap& operator=(const DescriptorSwap&) = delete;

 private:
  int target_;
  int saved_;
};

std::string input_text(int length) {
  std::string text;
  for (int i = 0; static_cast<int>(text.size()) < length; ++i) {
    text += std::to_string(i * 7 % 1000) + (i % 3 == 0 ? "\n" : " ");
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Takes count bytes through the platform, one per call as the units do.
std::string take(nf::PosixPlatform& platform, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    char byte = 0;
    const nf::IoResult result = platform.read(0, &byte, 1);
    EXPECT_EQ(result.error, 0);
    if (result.value != 1) break;
    out += byte;
  }
  return out;
}

std::string read_all(int descriptor) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The descriptor moved to a number above the standard ones.
int moved_up(int descriptor) {
  const int moved = ::fcntl(descriptor, F_DUPFD, 20);
  ::close(descriptor);
  return moved;
}

class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("nf_read_ahead_" + std::to_string(::getpid()) + ".txt")) {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  ~TemporaryFile() { std::filesystem::remove(path_); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_.native(); }

 private:
  std::filesystem::path path_;
};

// Counts taken through the platform before the run ends: none, part of one
// look-ahead copy, exactly one copy, across copies, everything and beyond.
constexpr int kTaken[] = {0, 1, 37, 4096, 4097, 9000, 10000, 10005};

TEST(ConsoleReadAhead, PipeKeepsEveryByteNotTaken) {
  const std::string text = input_text(10000);
  for (const int count : kTaken) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    DescriptorSwap swap(ends[0], 0);
    ::close(ends[0]);
    std::string taken;
    {
      nf::PosixPlatform platform;
      taken = take(platform, count);
    }
    const std::size_t expected = std::min(text.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(taken, text.substr(0, expected)) << count;
    EXPECT_EQ(read_all(0), text.substr(expected)) << count;
  }
}

TEST(ConsoleReadAhead, RegularFileIsLeftAtTheNextByteNotTaken) {
  const std::string text = input_text(10000);
  const TemporaryFile file(text);
  for (const int count : kTaken) {
    const int descriptor = ::open(file.path().c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    DescriptorSwap swap(descriptor, 0);
    ::close(descriptor);
    std::string taken;
    {
      nf::PosixPlatform platform;
      taken = take(platform, count);
    }
    const std::size_t expected = std::min(text.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(taken, text.substr(0, expected)) << count;
    EXPECT_EQ(::lseek(0, 0, SEEK_CUR), static_cast<off_t>(expected)) << count;
  }
}

// Opening a file settles the input first: the file could be the console
// input's own data. Reading on afterwards continues where it stopped.
TEST(ConsoleReadAhead, AnOpenFindsTheInputWhereAByteReaderLeftIt) {
  const std::string text = input_text(6000);
  const TemporaryFile file(text);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  DescriptorSwap swap(ends[0], 0);
  ::close(ends[0]);

  nf::PosixPlatform platform;
  EXPECT_EQ(take(platform, 10), text.substr(0, 10));
  const nf::IoResult opened = platform.open_existing(
      file.path().c_str(), static_cast<int>(file.path().size()), nf::Access::read_only);
  ASSERT_EQ(opened.error, 0);
  // Another reader of the pipe now takes the next five bytes.
  char other[5];
  ASSERT_EQ(::read(0, other, sizeof other), 5);
  EXPECT_EQ(std::string(other, 5), text.substr(10, 5));
  EXPECT_EQ(take(platform, 5000), text.substr(15, 5000));
  EXPECT_EQ(platform.close(opened.value), 0);
}

// A regular file that is also open on a standard output handle is read byte
// by byte: the descriptor moves with every byte taken.
TEST(ConsoleReadAhead, FileAlsoOpenForOutputIsReadByteByByte) {
  const std::string text = input_text(100);
  const TemporaryFile file(text);
  // Kept away from the descriptors being replaced.
  const int input = moved_up(::open(file.path().c_str(), O_RDONLY));
  const int output = moved_up(::open(file.path().c_str(), O_WRONLY | O_APPEND));
  ASSERT_GE(input, 0);
  ASSERT_GE(output, 0);
  DescriptorSwap swap_in(input, 0);
  DescriptorSwap swap_out(output, 4);
  ::close(input);
  ::close(output);

  nf::PosixPlatform platform;
  EXPECT_EQ(take(platform, 3), text.substr(0, 3));
  EXPECT_EQ(::lseek(0, 0, SEEK_CUR), 3);
}

// Whether a console read could wait, as the gathered output asks before it:
// a regular file never does; a pipe does only while nothing more than the
// bytes already handed out is in it and a writer is still there.
TEST(ConsoleReadAhead, AReadWaitsOnlyWhenNoInputIsInHand) {
  {
    const TemporaryFile file("0.3 45\n");
    const int descriptor = moved_up(::open(file.path().c_str(), O_RDONLY));
    ASSERT_GE(descriptor, 0);
    DescriptorSwap swap(descriptor, 0);
    ::close(descriptor);
    nf::PosixPlatform platform;
    EXPECT_FALSE(platform.read_may_wait(0));
    EXPECT_EQ(take(platform, 7), "0.3 45\n");
    EXPECT_FALSE(platform.read_may_wait(0));  // at the end: the read returns 0 at once
    EXPECT_TRUE(platform.read_may_wait(1));
    // An opened regular file is in hand, unless standard output writes to it.
    const nf::IoResult opened = platform.open_existing(
        file.path().c_str(), static_cast<int>(file.path().size()), nf::Access::read_only);
    ASSERT_EQ(opened.error, 0);
    EXPECT_FALSE(platform.read_may_wait(opened.value));
    platform.close(opened.value);
    // The standard descriptors are looked at as the run finds them: a
    // platform over a standard output on the file.
    const int output = moved_up(::open(file.path().c_str(), O_WRONLY | O_APPEND));
    ASSERT_GE(output, 0);
    DescriptorSwap swap_out(output, 1);
    ::close(output);
    nf::PosixPlatform writing_to_it;
    const nf::IoResult reopened = writing_to_it.open_existing(
        file.path().c_str(), static_cast<int>(file.path().size()), nf::Access::read_only);
    ASSERT_EQ(reopened.error, 0);
    EXPECT_TRUE(writing_to_it.read_may_wait(reopened.value));
    writing_to_it.close(reopened.value);
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int writer = moved_up(ends[1]);
  DescriptorSwap swap(ends[0], 0);
  ::close(ends[0]);
  {
    nf::PosixPlatform platform;
    EXPECT_TRUE(platform.read_may_wait(0));  // empty, a writer open
    ASSERT_EQ(::write(writer, "1.5\n2.0\n", 8), 8);
    EXPECT_FALSE(platform.read_may_wait(0));
    EXPECT_EQ(take(platform, 4), "1.5\n");
    EXPECT_FALSE(platform.read_may_wait(0));  // the rest of the copy
    EXPECT_EQ(take(platform, 4), "2.0\n");
    // Everything handed out, though still in the pipe until taken.
    EXPECT_TRUE(platform.read_may_wait(0));
    ASSERT_EQ(::write(writer, "x", 1), 1);
    EXPECT_FALSE(platform.read_may_wait(0));
    EXPECT_EQ(take(platform, 1), "x");
    EXPECT_TRUE(platform.read_may_wait(0));
    ::close(writer);
    EXPECT_FALSE(platform.read_may_wait(0));  // no writer: end of input at once
  }
}

}  // namespace
