/*
 * Turns the updater's driver steps and alert answers into events for the event delegate and state
 * changes for the update manager. create() registers the object as step observer, and
 * updaterWillInstallDriver then records the driver kind by which later steps are accepted or
 * ignored. The update item and the state belong to the delegate, which is held weakly, as is the
 * event delegate. The open alert is remembered so that its answer is reported once, along with
 * changes to the automatic update preference made while it is open.
 */
#include <app/shell/update_manager_hooker.h>

#include <platform/base/assert.h>
#include <platform/foundation/user_defaults_signal.h>

using platform::system::UpdateAlertAction;
using platform::system::UpdateDriverKind;

namespace {

// These numbers go to the manager through setState() and are compared there with its own state
// constants, so the two sets must agree.
enum : unsigned { kStateIdle = 0, kStateDownloading = 2, kStateExtracting = 3, kStateValidating = 5 };

} // namespace

std::shared_ptr<QVUpdateManagerHooker> QVUpdateManagerHooker::create(std::shared_ptr<platform::system::Updater> updater)
{
    KEVRA_ASSERT(updater != nullptr, "aUpdater");
    auto hooker = std::shared_ptr<QVUpdateManagerHooker>(new QVUpdateManagerHooker(std::move(updater)));
    // The observer is handed over as a shared_ptr, which does not exist yet inside the
    // constructor.
    hooker->m_updater->setStepObserver(hooker);
    return hooker;
}

QVUpdateManagerHooker::QVUpdateManagerHooker(std::shared_ptr<platform::system::Updater> updater) : m_updater(std::move(updater)) {}

std::string QVUpdateManagerHooker::versionString() const
{
    auto delegate = m_delegate.lock();
    auto item = delegate ? delegate->updateItem() : std::nullopt;
    // A lost delegate, no item and an empty version all give the same placeholder, so events never
    // carry an empty version.
    if (!item || item->versionString.empty())
        return kUnknownVersion;
    return item->versionString;
}

bool QVUpdateManagerHooker::isCritical() const
{
    auto delegate = m_delegate.lock();
    auto item = delegate ? delegate->updateItem() : std::nullopt;
    return item && item->isCriticalUpdate;
}

bool QVUpdateManagerHooker::driverIs(UpdateDriverKind kind) const
{
    return m_driver == kind;
}

void QVUpdateManagerHooker::setState(unsigned state)
{
    if (auto delegate = m_delegate.lock())
        delegate->setState(state);
}

void QVUpdateManagerHooker::updaterWillInstallDriver(std::optional<UpdateDriverKind> kind)
{
    // The previous driver's alert went with it.
    closeAlert();
    // An empty kind means that no driver is running; the download, extraction and validation steps
    // then do nothing.
    m_driver = kind;
}

void QVUpdateManagerHooker::driverDidCloseCheckingWindow()
{
    auto delegate = m_delegate.lock();
    // Closing the window ends the check only while the state is still 1. Once the update has moved
    // on, the same close must not reset it.
    if (driverIs(UpdateDriverKind::UserInitiated) && delegate && delegate->state() == 1)
        delegate->setState(kStateIdle);
}

void QVUpdateManagerHooker::driverDidShowAutomaticUpdateAlert()
{
    if (!driverIs(UpdateDriverKind::AutomaticUpdate))
        return;
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidShowAutoupdateAlertForVersionIsCritical(this, versionString(), isCritical());
    showAlert(UpdateAlertKindAutoupdate);
}

void QVUpdateManagerHooker::driverDidHandleFoundUpdate()
{
    if (!driverIs(UpdateDriverKind::UpdateAlert))
        return;
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidShowUpdateAlertForVersion(this, versionString());
    showAlert(UpdateAlertKindUpdate);
}

void QVUpdateManagerHooker::driverWillHandleNoUpdateFound()
{
    // For other driver kinds no alert is reported and the state is left alone here.
    if (!driverIs(UpdateDriverKind::UpdateAlert))
        return;
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidShowUpToDateAlert(this);
    setState(kStateIdle);
}

void QVUpdateManagerHooker::driverWillDownloadUpdate()
{
    if (!m_driver)
        return;
    // Version and delegate are read once, so both events below carry the same version and reach
    // the same receiver, even if a callback changes something in between.
    auto version = versionString();
    auto events = m_eventDelegate.lock();
    if (events)
        events->updateManagerDidStartUpdateProcessForVersion(this, version);
    // The state changes between the two events: the process is reported as started before the
    // state is downloading, the download itself after.
    setState(kStateDownloading);
    if (events)
        events->updateManagerDidStartDownloadingUpdateWithVersionIsDelta(this, version, false);
}

void QVUpdateManagerHooker::driverWillFinishDownload()
{
    if (!m_driver)
        return;
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidFinishDownloadingUpdateWithVersion(this, versionString());
}

void QVUpdateManagerHooker::driverWillExtractUpdate()
{
    if (!m_driver)
        return;
    setState(kStateExtracting);
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidStartExtractingUpdateWithVersion(this, versionString());
}

void QVUpdateManagerHooker::driverWillFinishUnarchiving()
{
    if (!m_driver)
        return;
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidFinishExtractingUpdateWithVersion(this, versionString());
}

void QVUpdateManagerHooker::driverWillValidateUpdate()
{
    if (m_driver)
        setState(kStateValidating);
}

void QVUpdateManagerHooker::showAlert(UpdateAlertKind kind)
{
    // Closing first drops the earlier subscription, so one preference change is never reported for
    // two alerts.
    closeAlert();
    m_openAlert = kind;
    std::weak_ptr<QVUpdateManagerHooker> weak = weak_from_this();
    m_preferenceObservation = platform::foundation::valuesForKey(m_updater->preferences(), platform::system::Updater::kAutomaticallyUpdateKey)
                                  .skip(1)
                                  .subscribe([weak](const std::optional<platform::foundation::PropertyValue>& value) {
                                      auto self = weak.lock();
                                      if (!self)
                                          return;
                                      auto flag = value ? value->boolean() : nullptr;
                                      auto number = value ? value->number() : std::nullopt;
                                      // A boolean is used directly, a number is true unless it is
                                      // 0, and a missing or other value counts as false: 1 gives
                                      // true, a removed key gives false.
                                      self->preferenceDidChange(flag ? *flag : number && *number != 0);
                                  });
}

void QVUpdateManagerHooker::closeAlert()
{
    m_openAlert.reset();
    m_preferenceObservation.reset();
}

void QVUpdateManagerHooker::preferenceDidChange(bool enabled)
{
    if (!m_openAlert)
        return;
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidSetAutoupdateInAlertOfKindForVersion(this, enabled, *m_openAlert, versionString());
}

void QVUpdateManagerHooker::alertWillPerform(UpdateAlertAction action)
{
    // Each action belongs to one of the two alert kinds, and its handler ignores it if that kind
    // is not open. Closing the window counts as choosing later.
    switch (action) {
    case UpdateAlertAction::Install:
        return updateAlertHandler(UpdateAlertResultInstall);
    case UpdateAlertAction::SkipThisVersion:
        return updateAlertHandler(UpdateAlertResultSkip);
    case UpdateAlertAction::RemindLater:
    case UpdateAlertAction::WindowShouldClose:
        return updateAlertHandler(UpdateAlertResultLater);
    case UpdateAlertAction::InstallNow:
        return automaticAlertHandler(UpdateAlertResultInstall);
    case UpdateAlertAction::InstallLater:
        return automaticAlertHandler(UpdateAlertResultLater);
    case UpdateAlertAction::DoNotInstall:
        return automaticAlertHandler(UpdateAlertResultSkip);
    }
}

void QVUpdateManagerHooker::updateAlertHandler(UpdateAlertResult result)
{
    // A closing window after a button, or a second click, answers nothing new.
    if (m_openAlert != UpdateAlertKindUpdate)
        return;
    // The alert is closed before the event goes out, so an action triggered from inside the
    // callback finds no open alert and is ignored.
    closeAlert();
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidDismissUpdateAlertForVersionWithResult(this, versionString(), result);
    // After an install answer the download goes on and sets the state itself; skipping or
    // postponing ends the process here.
    if (result != UpdateAlertResultInstall)
        setState(kStateIdle);
}

void QVUpdateManagerHooker::automaticAlertHandler(UpdateAlertResult result)
{
    if (m_openAlert != UpdateAlertKindAutoupdate)
        return;
    closeAlert();
    if (auto events = m_eventDelegate.lock())
        events->updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(this, versionString(), isCritical(), result);
    // Only a skip ends the process here. Choosing later leaves the state as it is, unlike in
    // updateAlertHandler().
    if (result == UpdateAlertResultSkip)
        setState(kStateIdle);
}
