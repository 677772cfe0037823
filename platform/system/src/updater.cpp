/*
 * Starts update checks and answers them with "nothing found". Both public entry points open a hook
 * scope and call a virtual method that does the check; in LinuxUpdater both of those lead to
 * answer(), which queues one block that reports to the observer, the delegate and the interface in
 * a fixed order. Callers share one updater through Updater::shared(), while each ScriptedUpdater
 * is created around the preferences it is given.
 */
#include <platform/system/scripted_updater.h>
#include <platform/system/updater.h>

#include <platform/base/hooks.h>
#include <platform/dispatch/queue.h>

namespace platform::system {

void Updater::checkForUpdatesInBackground()
{
    // std::any matches on the exact type, so a reader of this argument has to ask for const void*,
    // not Updater*. The scope ends when the call below returns: for LinuxUpdater the answer is
    // queued by then, not necessarily delivered.
    platform::base::HookScope scope(kCheckForUpdatesInBackgroundHook, { std::any(static_cast<const void*>(this)) });
    performBackgroundCheck();
}

void Updater::checkForUpdates()
{
    platform::base::HookScope scope(kCheckForUpdatesHook, { std::any(static_cast<const void*>(this)) });
    performUserInitiatedCheck();
}

namespace {

// Updates come from the package manager: every check finds nothing, and nothing is ever
// downloaded or installed. The answer comes on the main queue, as a real check's would.
class LinuxUpdater final : public Updater, public std::enable_shared_from_this<LinuxUpdater> {
public:
    void setDelegate(std::weak_ptr<UpdaterDelegate> delegate) override { m_delegate = std::move(delegate); }
    void setStepObserver(std::weak_ptr<UpdaterStepObserver> observer) override { m_observer = std::move(observer); }
    // Held in memory and false at first, unlike the download setting, which goes to the
    // preferences.
    void setAutomaticallyChecksForUpdates(bool enabled) override { m_automaticallyChecks = enabled; }
    bool automaticallyChecksForUpdates() const override { return m_automaticallyChecks; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override
    {
        preferences()->setBoolForKey(enabled, kAutomaticallyUpdateKey);
    }
    std::shared_ptr<foundation::UserDefaults> preferences() const override { return foundation::UserDefaults::standard(); }

protected:
    void performBackgroundCheck() override { answer(UpdateDriverKind::UpdateAlert); }
    void performUserInitiatedCheck() override { answer(UpdateDriverKind::UserInitiated); }

private:
    void answer(UpdateDriverKind kind)
    {
        // The weak reference keeps a queued check from prolonging the updater's life.
        // weak_from_this() is empty unless a shared_ptr owns the object, so shared() has to build
        // it with make_shared.
        platform::dispatch::mainQueue()->async([weak = weak_from_this(), kind] {
            auto self = weak.lock();
            if (!self)
                return;
            // Locked once for the whole block, so the observer told the kind is also the one told
            // nullopt at the end.
            auto observer = self->m_observer.lock();
            if (observer)
                observer->updaterWillInstallDriver(kind);
            if (auto delegate = self->m_delegate.lock())
                delegate->updaterDidNotFindUpdate();
            if (observer && kind == UpdateDriverKind::UserInitiated)
                observer->driverDidCloseCheckingWindow();
            if (observer)
                observer->updaterWillInstallDriver(std::nullopt);
            // The user asked, so the user hears the answer; a background check stays silent.
            if (kind == UpdateDriverKind::UserInitiated)
                if (auto interface = self->interface())
                    interface->showNoUpdateFound();
        });
    }

    std::weak_ptr<UpdaterDelegate> m_delegate;
    std::weak_ptr<UpdaterStepObserver> m_observer;
    bool m_automaticallyChecks = false;
};

} // namespace

std::shared_ptr<Updater> Updater::shared()
{
    static const std::shared_ptr<Updater> updater = std::make_shared<LinuxUpdater>();
    return updater;
}

std::shared_ptr<ScriptedUpdater> ScriptedUpdater::create(std::shared_ptr<foundation::UserDefaults> preferences)
{
    return std::shared_ptr<ScriptedUpdater>(new ScriptedUpdater(std::move(preferences)));
}

void ScriptedUpdater::setAutomaticallyDownloadsUpdates(bool enabled)
{
    m_preferences->setBoolForKey(enabled, kAutomaticallyUpdateKey);
}

} // namespace platform::system
