#pragma once

#include <platform/system/updater.h>

namespace platform::system {

// An updater that plays what a test scripts: checks only count and fire their hook points;
// every answer and step is told by the test, on the test's thread.
class ScriptedUpdater final : public Updater {
public:
    static std::shared_ptr<ScriptedUpdater> create(std::shared_ptr<foundation::UserDefaults> preferences);

    void setDelegate(std::weak_ptr<UpdaterDelegate> delegate) override { m_delegate = std::move(delegate); }
    void setStepObserver(std::weak_ptr<UpdaterStepObserver> observer) override { m_observer = std::move(observer); }
    void setAutomaticallyChecksForUpdates(bool enabled) override { m_automaticallyChecks = enabled; }
    bool automaticallyChecksForUpdates() const override { return m_automaticallyChecks; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override;
    std::shared_ptr<foundation::UserDefaults> preferences() const override { return m_preferences; }

    int backgroundChecks() const { return m_backgroundChecks; }
    int userInitiatedChecks() const { return m_userInitiatedChecks; }

    // The delegate and the step observer as they are now; null when gone or never set.
    std::shared_ptr<UpdaterDelegate> delegate() const { return m_delegate.lock(); }
    std::shared_ptr<UpdaterStepObserver> stepObserver() const { return m_observer.lock(); }

protected:
    void performBackgroundCheck() override { ++m_backgroundChecks; }
    void performUserInitiatedCheck() override { ++m_userInitiatedChecks; }

private:
    explicit ScriptedUpdater(std::shared_ptr<foundation::UserDefaults> preferences) : m_preferences(std::move(preferences)) {}
    std::shared_ptr<foundation::UserDefaults> m_preferences;
    std::weak_ptr<UpdaterDelegate> m_delegate;
    std::weak_ptr<UpdaterStepObserver> m_observer;
    bool m_automaticallyChecks = false;
    int m_backgroundChecks = 0;
    int m_userInitiatedChecks = 0;
};

} // namespace platform::system
