/* A floor for bench/run-process-bench.sh: writes the bytes of a file on
 * standard output, either in the write sizes listed in a second file (one
 * size a line, as a run of noisefit wrote them) or in 4 KiB blocks ("-"),
 * and nothing else. Both files are read whole before the first write. Built
 * static, so its start-up is the least a process costs.
 *
 *   write_replay BYTES SIZES|-
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* slurp(const char* name, size_t* length) {
  const int fd = open(name, O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return NULL;
  char* bytes = malloc((size_t)status.st_size + 1);
  size_t got = 0;
  ssize_t n;
  while (bytes != NULL && (n = read(fd, bytes + got, (size_t)status.st_size - got)) > 0) {
    got += (size_t)n;
  }
  close(fd);
  if (bytes != NULL) bytes[got] = '\0';
  *length = got;
  return bytes;
}

static int write_all(const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(1, bytes, count);
    if (n <= 0) return 1;
    bytes += n;
    count -= (size_t)n;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s BYTES SIZES|-\n", argv[0]);
    return 2;
  }
  size_t length = 0;
  char* bytes = slurp(argv[1], &length);
  if (bytes == NULL) return 2;
  if (strcmp(argv[2], "-") == 0) {
    for (size_t at = 0; at < length; at += 4096) {
      if (write_all(bytes + at, length - at < 4096 ? length - at : 4096)) return 1;
    }
    return 0;
  }
  size_t sizes_length = 0;
  char* sizes = slurp(argv[2], &sizes_length);
  if (sizes == NULL) return 2;
  /* The sizes, parsed before the first write. */
  size_t count = 0;
  for (size_t i = 0; i < sizes_length; ++i) count += sizes[i] == '\n';
  size_t* each = malloc(sizeof(size_t) * (count + 1));
  size_t k = 0;
  for (char* p = sizes; *p != '\0' && k < count + 1;) {
    char* end = NULL;
    const unsigned long long value = strtoull(p, &end, 10);
    if (end == p) break;
    each[k++] = (size_t)value;
    p = end;
    while (*p == '\n') ++p;
  }
  size_t at = 0;
  for (size_t i = 0; i < k && at < length; ++i) {
    const size_t take = each[i] < length - at ? each[i] : length - at;
    if (write_all(bytes + at, take)) return 1;
    at += take;
  }
  return write_all(bytes + at, length - at);
}
