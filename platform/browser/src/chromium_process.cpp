#include "chromium_process.h"

#include <platform/base/log_sink.h>
#include <platform/browser/browser_error.h>
#include <platform/system/process.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::browser {

namespace fs = std::filesystem;
using namespace platform::dispatch;

namespace {
Error launchError(const std::string& reason)
{
    return Error(kBrowserErrorDomain, BrowserLaunchFailed, { { "reason", reason } });
}

bool isExecutable(const fs::path& path)
{
    std::error_code ignored;
    return fs::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

// Switches that would hand the browser to someone else or break our hold on it.
constexpr const char* kReservedSwitches[] = {
    "remote-debugging-pipe",
    "remote-debugging-port",
    "remote-debugging-address",
    "remote-debugging-io-pipes",
    "remote-allow-origins",
    "user-data-dir",
    "headless",
    "no-sandbox",
    "disable-web-security",
    "ppapi-flash-path",
    "ppapi-flash-version",
};

constexpr const char* kProfileOwnerFile = "kevra-owner";

// The browser serves the editor page and the requests the page makes, nothing else: its own
// services that fetch by themselves are switched off.
constexpr const char* kQuietSwitches[] = {
    "no-first-run",
    "no-default-browser-check",
    "disable-background-networking",
    "disable-component-update",
    "disable-sync",
    "disable-extensions",
    "disable-domain-reliability",
    "no-pings",
    "metrics-recording-only",
    "disable-component-extensions-with-background-pages",
};

// Services that are gated by a feature of their own and fetch whatever the switches say:
// optimisation hints and models, field-type queries, network time, cast and DIAL discovery,
// translation.
constexpr const char* kDisabledFeatures[] = {
    "OptimizationHints",
    "OptimizationHintsFetching",
    "OptimizationTargetPrediction",
    "NetworkTimeServiceQuerying",
    "AutofillServerCommunication",
    "MediaRouter",
    "DialMediaRouteProvider",
    "CastMediaRouteProvider",
    "Translate",
};

// The browser's own service hosts never resolve, should a service not yet known start
// fetching (the on-demand model manifest checks for updates even with component updates
// off). The page's hosts are not among them: what it loads passes through interception.
constexpr const char* kHostResolverRules = "MAP *.googleapis.com ~NOTFOUND, MAP *.google.com ~NOTFOUND, MAP google.com ~NOTFOUND, "
                                           "MAP *.gstatic.com ~NOTFOUND, MAP *.gvt1.com ~NOTFOUND, MAP *.gvt2.com ~NOTFOUND";

// A new profile's defaults, as the vendor's initial preferences would set them had the
// first run been let happen: no safe-browsing lookups, no prediction or preconnects, no
// dictionary downloads or spelling service, no translation, no sign-in, no suggestions, no
// alternate error pages.
constexpr const char* kQuietPreferences = R"({
  "safebrowsing": { "enabled": false, "scout_reporting_enabled": false },
  "net": { "network_prediction_options": 2 },
  "browser": { "enable_spellchecking": false },
  "spellcheck": { "use_spelling_service": false, "dictionaries": [] },
  "translate": { "enabled": false },
  "signin": { "allowed": false, "allowed_on_next_startup": false },
  "search": { "suggest_enabled": false },
  "alternate_error_pages": { "enabled": false }
}
)";

bool reserved(const std::string& name)
{
    for (auto* switchName : kReservedSwitches)
        if (name == switchName)
            return true;
    return false;
}
} // namespace

Expected<std::string> findChromium(const std::string& configured)
{
    std::string wanted = configured;
    if (wanted.empty())
        if (auto setting = std::getenv("KEVRA_CHROMIUM"); setting && *setting)
            wanted = setting;
    if (wanted.empty())
        wanted = "chromium";
    if (wanted.find('/') != std::string::npos) {
        if (isExecutable(wanted))
            return wanted;
        return launchError("the browser " + wanted + " is not an executable file");
    }
    auto path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        auto end = folders.find(':', start);
        auto folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && isExecutable(fs::path(folder) / wanted))
            return (fs::path(folder) / wanted).string();
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return launchError("no " + wanted + " on PATH");
}

bool chromiumNamed(const std::string& configured)
{
    if (!configured.empty())
        return true;
    auto setting = std::getenv("KEVRA_CHROMIUM");
    return setting && *setting;
}

Expected<fs::path> makeUserDataDir(const std::string& configuredRoot)
{
    fs::path root = configuredRoot;
    if (root.empty()) {
        if (auto cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && fs::path(cache).is_absolute()) {
            root = cache;
        } else {
            const char* home = std::getenv("HOME");
            if (!home || !*home) {
                auto entry = getpwuid(geteuid());
                home = entry ? entry->pw_dir : nullptr;
            }
            if (!home || !*home)
                return launchError("no home folder for the browser's cache");
            root = fs::path(home) / ".cache";
        }
    }
    auto folder = root / "kevra";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return launchError("cannot make " + folder.string() + ": " + error.message());
    // The application's cache folder holds profiles with cookies and storage: ours only.
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return launchError(folder.string() + " is not a folder of this user");
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return launchError("cannot make " + folder.string() + " private");
    removeAbandonedProfiles(folder);
    std::string pattern = (folder / "browser-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return launchError("cannot make a profile folder under " + folder.string() + ": " + std::strerror(errno));
    // Who made the folder, so that a later start can tell it from one in use.
    auto owner = processIdentity(::getpid());
    int fd = ::open((fs::path(pattern) / kProfileOwnerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::string line = std::to_string(::getpid()) + " " + owner.value_or("") + "\n";
        bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        if (written) {
            auto quiet = writeQuietPreferences(pattern);
            if (quiet)
                return fs::path(pattern);
            std::error_code ignored;
            fs::remove_all(pattern, ignored);
            return quiet.error();
        }
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return launchError("cannot mark the profile folder " + pattern);
}

Expected<void> writeQuietPreferences(const fs::path& userDataDir)
{
    std::error_code error;
    auto folder = userDataDir / "Default";
    fs::create_directories(folder, error);
    std::ofstream out(folder / "Preferences", std::ios::binary | std::ios::trunc);
    out << kQuietPreferences;
    out.close();
    if (error || !out)
        return launchError("cannot write the browser's preferences under " + folder.string());
    return {};
}

std::string launchedBinary(const std::string& binary)
{
    // Debian's launcher script sources /etc/<name>.d/, which exports the vendor's Google API
    // key and client; the browser would then use keyed services behind our back. The binary
    // it starts, /usr/lib/<name>/<name>, is started directly instead.
    std::ifstream script(binary, std::ios::binary);
    char magic[2] = {};
    if (!script.read(magic, 2) || magic[0] != '#' || magic[1] != '!')
        return binary;
    fs::path path(binary);
    auto name = path.filename();
    auto target = path.parent_path().parent_path() / "lib" / name / name;
    std::ifstream program(target, std::ios::binary);
    char elf[4] = {};
    if (!isExecutable(target) || !program.read(elf, 4) || std::string(elf, 4) != "\x7f" "ELF")
        return binary;
    return target.string();
}

fs::path launcherSettingsFolder(const std::string& binary, const fs::path& etc)
{
    return etc / (fs::path(binary).filename().string() + ".d");
}

std::vector<std::string> launcherFlags(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return {};
    // Sourced in order by the shell, as the launcher does, skipping what it skips (the README
    // and the package manager's leftovers) and the keys file; only the switches come back.
    static const char* const kScript = "CHROMIUM_FLAGS=\"\"\n"
                                       "for file in \"$1\"/*; do\n"
                                       "  case \"${file##*/}\" in README|apikeys|*.dpkg*) continue ;; esac\n"
                                       "  test -f \"$file\" && . \"$file\"\n"
                                       "done >/dev/null 2>&1 </dev/null\n"
                                       "printf '%s' \"$CHROMIUM_FLAGS\"\n";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | platform::system::clearChildSignals(attributes));
    std::string shell = "/bin/sh", dashC = "-c", script = kScript, name = "sh", where = folder.string();
    char* argv[] = { shell.data(), dashC.data(), script.data(), name.data(), where.data(), nullptr };
    auto environment = chromiumEnvironment(environ);
    std::vector<char*> variables;
    for (auto& variable : environment)
        if (!variable.starts_with("CHROMIUM_FLAGS="))
            variables.push_back(variable.data());
    variables.push_back(nullptr);
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, variables.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (failure != 0) {
        ::close(out[0]);
        return {};
    }
    // A settings file that hangs must not hold the browser's start for good.
    std::string text;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd ready { out[0], POLLIN, 0 };
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR)
            break;
        if (polled <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (!ended)
        ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        base::logMessage(base::LogLevel::Warning, "browser: the launcher's settings in " + folder.string() + " could not be read; none are used");
        return {};
    }
    // Split on blanks, as the launcher's unquoted $CHROMIUM_FLAGS is.
    std::vector<std::string> flags;
    std::istringstream words(text);
    for (std::string word; words >> word;)
        flags.push_back(word);
    return flags;
}

ChromiumLaunch chromiumLaunch(const std::string& binary, bool named, const fs::path& etc)
{
    auto behind = launchedBinary(binary);
    if (behind == binary)
        return { binary, {} };
    return { named ? binary : behind, launcherFlags(launcherSettingsFolder(binary, etc)) };
}

bool sharedMemoryIsShort()
{
    // The launcher's own rule: below 3.8 GB free in /dev/shm the browser uses the
    // temporary folder for its shared memory, or it fails to map it and crashes.
    struct statvfs info;
    if (::statvfs("/dev/shm", &info) != 0)
        return true;
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < 4080218931ULL;
}

std::vector<std::string> chromiumEnvironment(char* const* environment)
{
    // No Google API key or client: the keyed services stay off whatever the session holds.
    std::vector<std::string> kept;
    for (auto entry = environment; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        if (variable.starts_with("GOOGLE_API_KEY=") || variable.starts_with("GOOGLE_DEFAULT_CLIENT_ID=")
            || variable.starts_with("GOOGLE_DEFAULT_CLIENT_SECRET=") || variable.starts_with("GOOGLE_CLIENT_ID_")
            || variable.starts_with("GOOGLE_CLIENT_SECRET_"))
            continue;
        kept.emplace_back(variable);
    }
    return kept;
}

std::optional<std::string> processIdentity(pid_t pid)
{
    // The start time (field 22 of /proc/<pid>/stat) tells a process from a later one that
    // was given the same id.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // Through the stream, not its buffer's iterators: a process that ends while it is read
    // fails the read (ESRCH), which the iterators would throw.
    std::stringstream read;
    read << stat.rdbuf();
    const std::string text = read.str();
    auto end = text.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(end + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22)
            return field;
    }
    return std::nullopt;
}

void removeAbandonedProfiles(const fs::path& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        if (!name.starts_with("browser-") || !entry.is_directory(error) || entry.is_symlink(error))
            continue;
        std::ifstream owner(entry.path() / kProfileOwnerFile);
        long pid = 0;
        std::string identity;
        // A folder without its owner's mark is being made right now, or left by a build that
        // did not mark folders: never guessed at.
        if (!(owner >> pid) || pid <= 0)
            continue;
        owner >> identity;
        auto running = processIdentity(static_cast<pid_t>(pid));
        if (running && (identity.empty() || *running == identity))
            continue; // its owner still runs
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

CefRefPtr<CefCommandLine> chromiumCommandLine(const std::string& binary, const CefCommandLine& processed,
    const fs::path& userDataDir, bool runningAsRoot, const std::vector<std::string>& configured)
{
    auto commandLine = CefCommandLine::CreateCommandLine();
    commandLine->SetProgram(binary);
    commandLine->AppendSwitch("remote-debugging-pipe");
    commandLine->AppendSwitchWithValue("headless", "new");
    commandLine->AppendSwitchWithValue("user-data-dir", userDataDir.string());
    for (auto* name : kQuietSwitches)
        commandLine->AppendSwitch(name);
    // The browser keeps only the last --disable-features: the application's own list is
    // merged into ours.
    std::string features;
    for (auto* name : kDisabledFeatures)
        features += (features.empty() ? "" : ",") + std::string(name);
    if (auto asked = processed.GetSwitchValue("disable-features").utf8(); !asked.empty())
        features += "," + asked;
    commandLine->AppendSwitchWithValue("disable-features", features);
    commandLine->AppendSwitchWithValue("host-resolver-rules", kHostResolverRules);
    // The sandbox cannot run as root; everyone else keeps it.
    if (runningAsRoot)
        commandLine->AppendSwitch("no-sandbox");
    auto take = [&](const CefCommandLine& from) {
        for (auto& [name, value] : from.switchList()) {
            if (reserved(name) || commandLine->HasSwitch(name))
                continue;
            if (value.empty())
                commandLine->AppendSwitch(name);
            else
                commandLine->AppendSwitchWithValue(name, value);
        }
    };
    take(processed);
    if (!configured.empty()) {
        std::vector<const char*> argv { binary.c_str() };
        for (auto& flag : configured)
            argv.push_back(flag.c_str());
        auto settings = CefCommandLine::CreateCommandLine();
        settings->InitFromArgv(static_cast<int>(argv.size()), argv.data());
        take(*settings);
    }
    commandLine->AppendArgument("about:blank");
    return commandLine;
}

Expected<std::unique_ptr<ChromiumProcess>> ChromiumProcess::spawn(const std::vector<std::string>& argv,
    const std::optional<std::vector<std::string>>& environment)
{
    if (argv.empty())
        return launchError("no program");
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return launchError(std::string("socketpair failed: ") + std::strerror(errno));
    // dup2 onto 3 and 4 clears close-on-exec only if the source is another descriptor.
    int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    if (child < 0) {
        ::close(pair[0]);
        return launchError("fcntl failed");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child, 3);
    posix_spawn_file_actions_adddup2(&actions, child, 4);
    // Other threads open descriptors without close-on-exec (libdbus's pipe to the bus
    // launcher while the display is being opened): a browser that kept the pipe's end would
    // leave the reader waiting for an end of file for good.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short signalFlags = platform::system::clearChildSignals(attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | signalFlags));

    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> variables;
    if (environment) {
        for (auto& variable : *environment)
            variables.push_back(const_cast<char*>(variable.c_str()));
        variables.push_back(nullptr);
    }
    pid_t pid = -1;
    int failure = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environment ? variables.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(child);
    if (failure != 0) {
        ::close(pair[0]);
        return launchError("cannot start " + argv[0] + ": " + std::strerror(failure));
    }

    std::unique_ptr<ChromiumProcess> process(new ChromiumProcess());
    process->m_pid = pid;
    process->m_socket = pair[0];
    process->m_exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process->m_exitFd < 0) {
        process->terminate(seconds(0));
        return launchError(std::string("pidfd_open failed: ") + std::strerror(errno));
    }
    return process;
}

ChromiumProcess::~ChromiumProcess()
{
    terminate(seconds(2));
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_exitFd >= 0)
        ::close(m_exitFd);
}

int ChromiumProcess::takeSocket()
{
    return std::exchange(m_socket, -1);
}

bool ChromiumProcess::hasExited()
{
    if (m_reaped)
        return true;
    int status = 0;
    auto result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid || (result < 0 && errno == ECHILD)) {
        m_reaped = true;
        // Renderers and helpers share the group; none may outlive the browser.
        ::kill(-m_pid, SIGKILL);
    }
    return m_reaped;
}

bool ChromiumProcess::waitForExit(Duration timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!hasExited()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds { m_exitFd, POLLIN, 0 };
        ::poll(&fds, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    return true;
}

void ChromiumProcess::terminate(Duration grace)
{
    if (m_pid <= 0 || hasExited())
        return;
    ::kill(-m_pid, SIGTERM);
    if (waitForExit(grace))
        return;
    base::logMessage(base::LogLevel::Warning, "browser: the browser process did not end when asked; killing it");
    ::kill(-m_pid, SIGKILL);
    waitForExit(seconds(5));
}

} // namespace platform::browser
