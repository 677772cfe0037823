/* Loaded into a program under test (LD_PRELOAD) to tell its whole process's usage from outside:
 * at the probe's signal it writes getrusage(RUSAGE_SELF) to a file. Only the kernel's process
 * totals keep what threads that have ended spent; /proc shows each thread only while it lives.
 * Inert in every process but the one named, so the programs the program starts carry it
 * unused. No thread of its own, nothing done until asked: it changes nothing it measures but
 * the one wake-up of the thread a signal interrupts. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

static char g_file[4096];
static char g_partial[4096 + 9];

static char* putNumber(char* at, unsigned long long value)
{
    char digits[24];
    int count = 0;
    do
        digits[count++] = (char)('0' + value % 10);
    while ((value /= 10) != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

/* One line: voluntary and involuntary context switches, user and system time in microseconds,
 * and the monotonic clock's time of the reading in nanoseconds (the signalled thread may run
 * late, after a long wait of the disk's). Written whole under another name, then renamed to the
 * file the probe waits for. */
static void answer(int signal)
{
    (void)signal;
    const int saved = errno;
    struct rusage usage;
    struct timespec now;
    if (getrusage(RUSAGE_SELF, &usage) == 0 && clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        char line[160], *at = line;
        const unsigned long long fields[] = { (unsigned long long)usage.ru_nvcsw, (unsigned long long)usage.ru_nivcsw,
            (unsigned long long)usage.ru_utime.tv_sec * 1000000ull + (unsigned long long)usage.ru_utime.tv_usec,
            (unsigned long long)usage.ru_stime.tv_sec * 1000000ull + (unsigned long long)usage.ru_stime.tv_usec,
            (unsigned long long)now.tv_sec * 1000000000ull + (unsigned long long)now.tv_nsec };
        for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
            at = putNumber(at, fields[i]);
            *at++ = i + 1 < sizeof fields / sizeof fields[0] ? ' ' : '\n';
        }
        const int fd = open(g_partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const ssize_t written = write(fd, line, (size_t)(at - line));
            close(fd);
            if (written == at - line)
                rename(g_partial, g_file);
        }
    }
    errno = saved;
}

__attribute__((constructor)) static void install(void)
{
    const char* program = getenv("KEVRA_USAGE_PROBE_PROGRAM");
    const char* file = getenv("KEVRA_USAGE_PROBE_FILE");
    if (!program || !file || strcmp(program, program_invocation_short_name) != 0 || strlen(file) >= sizeof g_file)
        return;
    strcpy(g_file, file);
    strcpy(g_partial, file);
    strcat(g_partial, ".partial");
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = answer;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGRTMAX, &action, NULL);
}
