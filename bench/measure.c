/* The measuring helper: runs a command and writes its wall time, its peak
 * resident memory and how it ended to the file REPORT, apart from the
 * command's own standard error.  bench.py runs every command it times under
 * it: a child of the Python process would count the interpreter's memory,
 * copied into it before the exec, as its own.  Built by programs.cmake.
 *
 *     bench-measure REPORT COMMAND [ARGUMENT...]
 *
 * REPORT holds one line, "SECONDS KIB status N" or "SECONDS KIB signal N".
 * Exits 0 where it could measure the command, whatever the command's
 * status, and 2, with a message, where it could not.  */

#define _DEFAULT_SOURCE

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    struct timespec start, end;
    struct rusage usage;
    int status;
    FILE *report;
    if (argc < 3) {
        fputs("usage: bench-measure REPORT COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        fprintf(stderr, "bench-measure: cannot run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        perror("bench-measure");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds =
        (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    report = fopen(argv[1], "w");
    if (report == NULL ||
        fprintf(report, "%.9f %ld %s %d\n", seconds, usage.ru_maxrss,
                WIFEXITED(status) ? "status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) < 0 ||
        fclose(report) != 0) {
        fprintf(stderr, "bench-measure: cannot write %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    return 0;
}
