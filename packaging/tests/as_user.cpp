// kevra-as-user <user> <folder>... -- <command>...: runs the command as <user>, from the root
// folder, with HOME given to that user, where each <folder> is hidden under an empty one (a
// mount namespace of its own: nothing outside sees it); it waits for every process the command
// leaves behind (it is their subreaper: what the desktop's opener starts and leaves goes on as
// its child) and ends with the command's status. The termination signal does not end it
// before them: it reaches them all through the process group.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void nothing(int) {}

int fail(const std::string& what)
{
    std::fprintf(stderr, "kevra-as-user: %s: %s\n", what.c_str(), std::strerror(errno));
    return 125;
}

} // namespace

int main(int argc, char** argv)
{
    int separator = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) {
            separator = i;
            break;
        }
    if (argc < 4 || separator < 2 || separator == argc - 1) {
        std::fprintf(stderr, "usage: kevra-as-user <user> <folder>... -- <command>...\n");
        return 125;
    }
    const passwd* user = ::getpwnam(argv[1]);
    if (!user)
        return fail(std::string("no user ") + argv[1]);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("no mount namespace of its own");
    for (int i = 2; i < separator; ++i)
        if (::mount("kevra-hidden", argv[i], "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
            return fail(std::string("cannot hide ") + argv[i]);
    if (const char* home = std::getenv("HOME")) {
        std::error_code error;
        ::lchown(home, uid, gid);
        for (auto it = std::filesystem::recursive_directory_iterator(home, error); !error && it != std::filesystem::recursive_directory_iterator();
             it.increment(error))
            ::lchown(it->path().c_str(), uid, gid);
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return fail("cannot adopt what the command leaves");
    const pid_t child = ::fork();
    if (child < 0)
        return fail("fork");
    if (child == 0) {
        if (::chdir("/") != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            _exit(fail("cannot become the user"));
        ::execvp(argv[separator + 1], argv + separator + 1);
        _exit(fail(std::string("cannot run ") + argv[separator + 1]));
    }
    std::signal(SIGTERM, nothing);
    std::signal(SIGINT, nothing);
    int status = 0, commandStatus = 0;
    for (pid_t ended; (ended = ::waitpid(-1, &status, 0)) != -1 || errno == EINTR;)
        if (ended == child)
            commandStatus = status;
    return WIFEXITED(commandStatus) ? WEXITSTATUS(commandStatus) : 128 + WTERMSIG(commandStatus);
}
