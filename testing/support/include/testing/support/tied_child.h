#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing::support {

// Starts `program` (looked up on PATH) as a child that ends with the test's process however
// that ends (a failed assertion, a crash, its timeout's kill), not only through the caller's
// destructor: it gets `deathSignal` when the thread that started it ends. Started from another
// thread than the process's first, whose end is not the process's, it is tied to nothing and
// ends through the caller alone. `quiet` descriptors (1, 2) go to /dev/null. Returns the child's
// process id, or 0 when it could not start.
inline pid_t spawnTiedToTest(const char* program, char* const argv[], char* const envp[], bool quietOutput, bool quietErrors,
    int deathSignal = SIGTERM)
{
    const bool onFirstThread = ::syscall(SYS_gettid) == ::getpid();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what is safe after a fork until the exec.
        if (onFirstThread && (::prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || ::getppid() != parent))
            ::_exit(127);
        const int quiet = (quietOutput || quietErrors) ? ::open("/dev/null", O_WRONLY) : -1;
        if (quiet >= 0) {
            if (quietOutput)
                ::dup2(quiet, 1);
            if (quietErrors)
                ::dup2(quiet, 2);
            if (quiet > 2)
                ::close(quiet);
        }
        ::execvpe(program, argv, envp);
        ::_exit(127);
    }
    return pid > 0 ? pid : 0;
}

} // namespace testing::support
