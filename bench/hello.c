/* The smallest floor for bench/run-process-bench.sh: a static program that
 * writes one line and ends. */
#include <unistd.h>

int main(void) {
  return write(1, "hello, world\n", 13) == 13 ? 0 : 1;
}
