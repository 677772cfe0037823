#pragma once

#include <testing/support/temp_dir.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/types.h>

namespace testing::e2e {

// The application as `make run` starts it: scripts/run-app, which starts kevra-service on
// 127.0.0.1 with its demo account, points every service host at it, trusts its certificate
// and then runs build/dev/bin/kevra on the given display. The run has a home folder of its
// own, with its own XDG folders, in a temporary folder; stopping ends every process of the run
// and the folder goes with the object.
class ProgramRun final {
public:
    // `log` receives everything the run writes (run-app's lines, the service's address, the
    // application's log). With `home`, the run uses that folder (made by the caller, which
    // keeps it) in place of a fresh one, so that a later run starts on what an earlier one left.
    // `environment` ("NAME=value" each) is added to the run's own (in place of a variable of the
    // same name), for run-app and the service
    // (KEVRA_DEMO_KEVRAS, testing/service/README.md); with KEVRA_KEVRA_COM_HOST among them the
    // application runs against that service alone, and the run has no demo account of its own.
    // `arguments` go to the application, as
    // `make run`'s own arguments would (files to open). With `launcher`, its words are run in
    // place of scripts/run-app, before `arguments`: an installed Kevra's launcher (which names
    // itself "kevra" in run-app's lines), or what starts it as a desktop would.
    ProgramRun(const std::filesystem::path& sourceFolder, const std::string& display, const std::filesystem::path& log,
        const std::filesystem::path& home = {}, const std::vector<std::string>& environment = {},
        const std::vector<std::string>& arguments = {}, const std::vector<std::string>& launcher = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Whether run-app reported the service and the demo account; `failure` says why not.
    bool started() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    // Whether the application (or run-app around it) still runs.
    bool running() const;

    const std::string& demoUsername() const { return m_username; }
    const std::string& demoPassword() const { return m_password; }
    const std::string& serviceURL() const { return m_serviceURL; }
    const std::filesystem::path& home() const { return m_homePath; }
    std::filesystem::path dataHome() const { return m_homePath / ".local" / "share"; }
    // kevra-service's data folder, where run-app keeps it.
    std::filesystem::path serviceFolder() const { return dataHome() / "kevra-service"; }
    const std::filesystem::path& log() const { return m_log; }

    // Terminates the run as a session's end does and waits until every process of it is gone.
    void stop();
    // Waits until every process of the run is gone by itself (after its application was
    // killed, run-app stops the service), and kills what is left after `grace`.
    void waitForEnd(std::chrono::seconds grace = std::chrono::seconds(30));

private:
    testing::support::TempDir m_home;
    std::filesystem::path m_homePath;
    std::filesystem::path m_log;
    pid_t m_pid = 0;
    std::string m_failure;
    std::string m_username, m_password, m_serviceURL;
};

} // namespace testing::e2e
