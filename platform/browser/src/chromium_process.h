#pragma once

#include <platform/base/expected.h>
#include <platform/browser/cef_command_line.h>
#include <platform/dispatch/clock.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::browser {

// The browser binary: the configured path, else the setting KEVRA_CHROMIUM, else
// "chromium" on PATH.
Expected<std::string> findChromium(const std::string& configured);
// Whether the browser was named (the configured path or KEVRA_CHROMIUM) rather than found on
// PATH: a named program is started as it is, whatever it is.
bool chromiumNamed(const std::string& configured);

// A fresh folder for the browser's profile under `<cache root>/kevra/`, private to the
// user (mode 0700), marked with the process that made it, holding the quiet preferences. The cache root is the configured
// one, else $XDG_CACHE_HOME, else ~/.cache. Profile folders there whose maker is gone (a
// crashed run) are removed first; one whose maker still runs is left alone.
Expected<std::filesystem::path> makeUserDataDir(const std::string& configuredRoot);

// Writes the new profile's preferences ("Default/Preferences") so that the browser's own
// services (safe browsing, prediction, spelling, translation, sign-in, suggestions,
// alternate error pages) stay off: with --no-first-run no initial preferences apply.
Expected<void> writeQuietPreferences(const std::filesystem::path& userDataDir);

// The program to start for `binary`: for Debian's launcher script (`<prefix>/bin/<name>`,
// which puts the vendor's Google API key into the browser's environment) the binary it
// starts, `<prefix>/lib/<name>/<name>`; any other program as it is.
std::string launchedBinary(const std::string& binary);
// The folder of the system launcher's settings for `binary` (`<etc>/<name>.d`), whose files
// it sources before it starts the browser.
std::filesystem::path launcherSettingsFolder(const std::string& binary, const std::filesystem::path& etc = "/etc");
// The browser switches the launcher's settings in `folder` give (CHROMIUM_FLAGS after each
// of its files is sourced as the launcher sources them), leaving out the Google API keys
// file ("apikeys"); none when the folder is missing or its files cannot be read in time.
// The variables the files export are not taken, so no key reaches the browser.
std::vector<std::string> launcherFlags(const std::filesystem::path& folder);

// What starts the browser: the program and the launcher's switches to add.
struct ChromiumLaunch {
    std::string program;
    std::vector<std::string> flags;
};
// The browser `binary` (`named` when the user named it) is started as it is, unless it is the
// system launcher found on PATH: then the browser behind it, with the launcher's switches.
// With a launcher of the system layout its settings' switches come along either way.
ChromiumLaunch chromiumLaunch(const std::string& binary, bool named, const std::filesystem::path& etc = "/etc");
// Whether /dev/shm has too little room for the browser's shared memory, by the launcher's
// rule (what it then passes, --disable-dev-shm-usage, is ours to pass when it is bypassed).
bool sharedMemoryIsShort();
// `environment` without the Google API key and OAuth client variables.
std::vector<std::string> chromiumEnvironment(char* const* environment);

// Removes the profile folders under `folder` whose marked maker no longer runs.
void removeAbandonedProfiles(const std::filesystem::path& folder);
// What tells the running process `pid` from any other that had or will have its id; none
// when no such process runs.
std::optional<std::string> processIdentity(pid_t pid);

// The switches the browser process is started with: ours first (among them the ones that keep
// it from fetching anything by itself, and one --disable-features list that takes in the
// application's own), then the switches of the
// processed command line except those that would take the browser out of our hands (a
// debugging port, another profile, the sandbox as a non-root user …), then on the same terms
// the switches of `configured` (the system launcher's settings) not set already. Plain
// arguments (documents the application was asked to open) are not passed on.
CefRefPtr<CefCommandLine> chromiumCommandLine(const std::string& binary, const CefCommandLine& processed,
    const std::filesystem::path& userDataDir, bool runningAsRoot, const std::vector<std::string>& configured = {});

// A started browser process with its end of the DevTools pipe.
class ChromiumProcess final {
public:
    // Starts `argv` (argv[0] is the binary) in a process group of its own, with the pipe
    // at descriptors 3 (the browser reads) and 4 (it writes), with `environment` (else ours).
    static Expected<std::unique_ptr<ChromiumProcess>> spawn(const std::vector<std::string>& argv,
        const std::optional<std::vector<std::string>>& environment = std::nullopt);
    ~ChromiumProcess();

    pid_t pid() const { return m_pid; }
    // Our end of the pipe; the caller takes it over.
    int takeSocket();
    // Readable once the process has ended.
    int exitFd() const { return m_exitFd; }
    bool hasExited();
    // Waits up to `timeout` for the process to end by itself.
    bool waitForExit(platform::dispatch::Duration timeout);
    // Ends the process group: terminate, and kill after `grace`. Returns when the process is reaped.
    void terminate(platform::dispatch::Duration grace);

private:
    ChromiumProcess() = default;
    pid_t m_pid = -1;
    int m_socket = -1;
    int m_exitFd = -1;
    bool m_reaped = false;
};

} // namespace platform::browser
