// The floor of the application's start: a bare program that starts the same Chromium the
// application starts (the same switches, the DevTools pipe on fds 3 and 4, a fresh profile
// under the cache folder) and maps one SDL window as the application's windows are made
// (hidden, a renderer, then shown and drawn once). It waits for the termination signal and
// then ends the browser.
//
// start-floor <width> <height>

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The browser is started first and comes up while SDL makes its window, so the two starts overlap.
// The socket that startChromium hands back stays open through the event loop, and closing it
// begins the browser's end. A signal sets a flag that the loop polls, so SIGTERM leads to the same
// ordered end as a quit event: window, socket, browser, then profile.
extern char** environ;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

std::filesystem::path cacheFolder()
{
    // An empty XDG_CACHE_HOME counts as unset.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return cache;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".cache";
}

// Returns the browser's pid, or -1. On success the caller owns `socket`, this side's end of the
// pipe, and must wait for the pid.
pid_t startChromium(const std::filesystem::path& profile, int& socket)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    // Moved to 10 or above to stay clear of the targets 3 and 4. If the pair came as 3 and 4, a
    // plain dup2 of 4 onto 4 would copy nothing and leave close-on-exec set.
    int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    socket = pair[0];
    const char* configured = std::getenv("KEVRA_CHROMIUM");
    std::vector<std::string> arguments { configured && *configured ? configured : "chromium", "--remote-debugging-pipe", "--headless=new",
        "--user-data-dir=" + profile.string(), "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-extensions" };
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.push_back("about:blank");
    // These pointers reach into the strings of `arguments`, which must not change from here until
    // the spawn.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A socket carries both directions, so one end serves as the browser's input on 3 and its
    // output on 4. The copies lose close-on-exec and survive the exec; `child` itself does not.
    posix_spawn_file_actions_adddup2(&actions, child, 3);
    posix_spawn_file_actions_adddup2(&actions, child, 4);
    pid_t pid = -1;
    // No attributes are given, so the browser stays in this program's process group and a signal
    // to the group reaches both.
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(child);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    // Both sizes or neither: a lone width leaves 640 x 480.
    int width = argc > 2 ? std::atoi(argv[1]) : 640;
    int height = argc > 2 ? std::atoi(argv[2]) : 480;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    std::error_code ignored;
    auto root = cacheFolder() / "start-floor";
    std::filesystem::create_directories(root, ignored);
    // mkdtemp writes the chosen name over the X's, hence a string of our own.
    std::string pattern = (root / "profile-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    std::filesystem::path profile = pattern;
    int socket = -1;
    pid_t browser = startChromium(profile, socket);
    if (browser < 0) {
        std::fprintf(stderr, "start-floor: cannot start chromium\n");
        return 1;
    }

    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "start-floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("start-floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "start-floor: %s\n", SDL_GetError());
        return 1;
    }
    // The window is mapped here, so the renderer's creation falls before the mapping and the first
    // drawing after it.
    SDL_ShowWindow(window);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);

    while (!g_stop) {
        SDL_Event event;
        // The timeout bounds how long a set g_stop goes unnoticed, to about 100 ms.
        if (SDL_WaitEventTimeout(&event, 100) && event.type == SDL_QUIT)
            break;
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    // The pipe's end tells the browser to quit; it is killed if it does not.
    ::close(socket);
    // Up to 50 waits of 100 ms, about 5 s, before the kill.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(browser, nullptr, WNOHANG) == browser) {
            // Marks the browser as reaped, so the kill below is skipped.
            browser = -1;
            break;
        }
        ::usleep(100 * 1000);
    }
    if (browser > 0) {
        ::kill(browser, SIGKILL);
        ::waitpid(browser, nullptr, 0);
    }
    // Comes after the wait, since a running browser could still write here.
    std::filesystem::remove_all(profile, ignored);
    return 0;
}
