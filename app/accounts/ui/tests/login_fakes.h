#pragma once

#include <app/migration/migration_manager_protocol.h>
#include <app/offline/style_manager_protocol.h>
#include <app/shell/url_opener.h>

#include <platform/reactive/subject.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The seams of the login screen's collaborators that are not built yet or reach outside.

class FakeMigrationManager final : public QVMigrationManagerProtocol {
public:
    bool isMigrationNeeded() override { return needed; }
    const platform::reactive::Property<float>& migrationProgress() const override { return progress; }
    platform::reactive::Signal<bool> migrateUserContent() override
    {
        ++runs;
        if (held)
            return held->signal();
        auto self = this;
        return platform::reactive::Signal<bool>::defer([self] {
            self->progress.setValue(1.0f);
            return platform::reactive::Signal<bool>::just(true);
        });
    }

    std::atomic<bool> needed = false;
    std::atomic<int> runs = 0;
    // Set before a sign-in: its migration ends only as the test sends it.
    std::shared_ptr<platform::reactive::ReplaySubject<bool>> held;
    platform::reactive::Property<float> progress { 0.0f };
};

class FakeStyleManager final : public QVStyleManagerProtocol {
public:
    using UpdateCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;
    std::shared_ptr<UpdateCommand> updateStyleInformationCommand() override { return command; }

    std::atomic<int> updates = 0;
    // Never completes, so a caller that waited for it would hang.
    std::shared_ptr<UpdateCommand> command = UpdateCommand::create([this](const platform::reactive::Unit&) {
        ++updates;
        return platform::reactive::Signal<platform::reactive::Unit>::never();
    });
};

// Records the pages asked for instead of starting a browser.
class RecordingURLOpener final : public QVURLOpenerProtocol {
public:
    platform::foundation::URL urlForKevraWebPage(const KevraWebPage& page) const override
    {
        return *platform::foundation::URL::parse("https://kevra.example" + page);
    }
    bool openKevraWebPage(const KevraWebPage& page) const override
    {
        std::lock_guard guard(lock);
        pages.push_back(page);
        return true;
    }
    bool openURL(const platform::foundation::URL& url) const override { return openURL(url, {}); }
    bool openURL(const platform::foundation::URL& url, const QVURLParameters& parameters) const override
    {
        std::lock_guard guard(lock);
        urls.push_back(QVURLOpener::urlByAppendingParameters(url, parameters).absoluteString());
        return true;
    }
    QVURLParameters defaultTrackingParameters() const override { return { { kQVUTMKeySource, kQVKevraUTMSourceKevraDesktop } }; }
    QVURLParameters trackingParameterWithUserID(std::int64_t userID) const override { return { { kQVUTMKeyUserID, std::to_string(userID) } }; }
    QVURLParameters defaultTrackingParametersWithUserID(std::int64_t userID) const override
    {
        auto parameters = defaultTrackingParameters();
        parameters.merge(trackingParameterWithUserID(userID));
        return parameters;
    }

    mutable std::mutex lock;
    mutable std::vector<std::string> pages;
    mutable std::vector<std::string> urls;
};
