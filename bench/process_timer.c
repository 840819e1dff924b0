/* Times whole processes for bench/run-process-bench.sh: runs a command RUNS
 * times (after a few warm-up runs) with standard input from a file and
 * standard output a pipe that this program drains (or /dev/null), and prints
 * the median and the smallest wall time in microseconds, and the bytes the
 * last run wrote. No shell stands between the runs and the clock.
 *
 * Several commands, separated by "--and", are run in turn (one run of each,
 * RUNS times over), and one line is printed for each, in their order: the
 * commands compared share the machine's load from moment to moment, so their
 * ratio holds still while the load changes between the figures.
 *
 *   process_timer RUNS INPUT pipe|null COMMAND [ARG...] [--and COMMAND [ARG...]]...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* One run: its wall time, or -1 when it did not end with status 0. */
static double run_once(char** command, const char* input, int to_pipe, long* bytes) {
  int out[2] = {-1, -1};
  if (to_pipe && pipe2(out, O_CLOEXEC) != 0) return -1;
  const double start = now_us();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input, O_RDONLY);
    const int sink = to_pipe ? out[1] : open("/dev/null", O_WRONLY);
    if (in < 0 || sink < 0) _exit(126);
    dup2(in, 0);
    dup2(sink, 1);
    execv(command[0], command);
    _exit(127);
  }
  *bytes = 0;
  if (to_pipe) {
    close(out[1]);
    static char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) *bytes += n;
    close(out[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = now_us() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s RUNS INPUT pipe|null COMMAND [ARG...] [--and COMMAND [ARG...]]...\n",
            argv[0]);
    return 2;
  }
  const int runs = atoi(argv[1]);
  const int to_pipe = strcmp(argv[3], "pipe") == 0;
  // The commands: each ends at the next "--and" (made the end of its list).
  char** commands[64];
  int count = 0;
  commands[count++] = argv + 4;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--and") != 0) continue;
    argv[i] = NULL;
    if (i + 1 >= argc || count == 64) {
      fprintf(stderr, "%s: a command is missing after --and (or more than 64)\n", argv[0]);
      return 2;
    }
    commands[count++] = argv + i + 1;
  }
  const size_t slots = (size_t)(runs > 0 ? runs : 1);
  double* times = malloc(sizeof(double) * slots * (size_t)count);
  long bytes[64] = {0};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < count; ++k) run_once(commands[k], argv[2], to_pipe, &bytes[k]);
  }
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < count; ++k) {
      const double took = run_once(commands[k], argv[2], to_pipe, &bytes[k]);
      if (took < 0) {
        fprintf(stderr, "%s did not end with status 0\n", commands[k][0]);
        return 1;
      }
      times[(size_t)k * slots + (size_t)i] = took;
    }
  }
  for (int k = 0; k < count; ++k) {
    double* mine = times + (size_t)k * slots;
    qsort(mine, (size_t)runs, sizeof(double), compare);
    const double median = runs % 2 ? mine[runs / 2] : (mine[runs / 2 - 1] + mine[runs / 2]) / 2;
    printf("%.1f %.1f %ld\n", median, mine[0], bytes[k]);
  }
  free(times);
  return 0;
}
