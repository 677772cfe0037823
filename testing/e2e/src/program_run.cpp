#include <testing/e2e/program_run.h>
#include <testing/e2e/x_session.h>
#include <testing/support/test_run.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace testing::e2e {

namespace {

std::string environment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProgramRun::ProgramRun(const std::filesystem::path& sourceFolder, const std::string& display, const std::filesystem::path& log,
    const std::filesystem::path& existingHome, const std::vector<std::string>& extraEnvironment, const std::vector<std::string>& arguments,
    const std::vector<std::string>& launcher)
    : m_homePath(existingHome.empty() ? m_home.path() : existingHome)
    , m_log(log)
{
    const auto home = m_homePath;
    const std::filesystem::path folders[] { home / ".config", home / ".local" / "share", home / ".cache", home / ".local" / "state",
        home / ".runtime" };
    for (const auto& folder : folders) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }
    // Only what a fresh session of this user would have: no session bus (the keychain falls
    // back to its private file under the fresh home; the test's address leads nowhere, so that
    // none is started for the run's display either), no Wayland, no settings from outside.
    std::vector<std::string> variables { "PATH=" + environment("PATH", "/usr/local/bin:/usr/bin:/bin"), "HOME=" + home.string(),
        "USER=" + environment("USER", "root"), "LANG=C.UTF-8", "DISPLAY=" + display, "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local" / "share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "XDG_STATE_HOME=" + (home / ".local" / "state").string(), "XDG_RUNTIME_DIR=" + (home / ".runtime").string(),
        // The test's own temporary folder: what the run leaves there meets no other test's.
        "TMPDIR=" + std::filesystem::temp_directory_path().string() };
    const auto kept = testing::support::variablesForPrograms();
    variables.insert(variables.end(), kept.begin(), kept.end());
    // A variable of the caller's takes the place of the run's own of the same name.
    for (const auto& variable : extraEnvironment) {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        std::erase_if(variables, [&](const std::string& own) { return own.starts_with(name); });
        variables.push_back(variable);
    }
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = launcher;
    if (words.empty())
        words.push_back((sourceFolder / "scripts" / "run-app").string());
    std::string program = words.front();
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that stopping reaches the service, the application and
    // whatever they started, and nothing else.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = 0;
        m_failure = "could not start " + program;
        return;
    }

    // A run given a service of the caller's (KEVRA_KEVRA_COM_HOST) starts the application alone:
    // run-app reports nothing, and the caller knows the account.
    for (const auto& variable : extraEnvironment)
        if (variable.starts_with("KEVRA_KEVRA_COM_HOST=")) {
            m_serviceURL = variable.substr(variable.find('=') + 1);
            return;
        }
    const std::regex account(R"((?:run-app|kevra): demo account (\S+), password (\S+))");
    const std::regex service(R"((?:run-app|kevra): the service is (https://\S+))");
    std::smatch match;
    const bool reported = waitFor(
        [&] {
            const std::string text = readAll(m_log);
            if (std::regex_search(text, match, account)) {
                m_username = match[1];
                m_password = match[2];
            }
            if (std::regex_search(text, match, service))
                m_serviceURL = match[1];
            return (!m_username.empty() && !m_serviceURL.empty()) || !running();
        },
        std::chrono::seconds(60));
    if (!reported || m_username.empty() || m_serviceURL.empty())
        m_failure = "run-app did not report the service and its demo account; its output:\n" + readAll(m_log);
}

ProgramRun::~ProgramRun()
{
    stop();
}

bool ProgramRun::running() const
{
    if (m_pid <= 0)
        return false;
    return waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void ProgramRun::stop()
{
    if (m_pid <= 0)
        return;
    // The termination signal quits the application as its quit item does; run-app then stops
    // the service. Whatever is left after a generous while is killed.
    kill(-m_pid, SIGTERM);
    waitForEnd();
}

void ProgramRun::waitForEnd(std::chrono::seconds grace)
{
    if (m_pid <= 0)
        return;
    auto groupGone = [&] {
        waitpid(m_pid, nullptr, WNOHANG);
        return kill(-m_pid, 0) != 0 && errno == ESRCH;
    };
    if (!waitFor(groupGone, grace)) {
        kill(-m_pid, SIGKILL);
        waitFor(groupGone, std::chrono::seconds(10));
    }
    waitpid(m_pid, nullptr, WNOHANG);
    m_pid = 0;
    // The application's own log files go with the home folder; their lines follow run-app's.
    std::ofstream out(m_log, std::ios::app);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(m_homePath, error); !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error))
        if (it->path().extension() == ".log" && it->is_regular_file(error))
            out << "\n--- " << std::filesystem::relative(it->path(), m_homePath, error).string() << "\n" << readAll(it->path());
}

} // namespace testing::e2e
