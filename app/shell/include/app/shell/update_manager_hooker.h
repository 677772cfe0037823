#pragma once

#include <app/shell/update_manager_event_delegate.h>

#include <platform/reactive/disposable.h>
#include <platform/system/updater.h>

#include <memory>
#include <optional>
#include <string>

// What the funnel's step reports read and move on the update manager.
class QVUpdateManagerHookerDelegate {
public:
    virtual ~QVUpdateManagerHookerDelegate() = default;
    virtual unsigned state() const = 0;
    virtual void setState(unsigned state) = 0;
    virtual std::optional<platform::system::UpdateItem> updateItem() const = 0;
};

// Turns the updater's steps (driver installed, checking window closed, alerts shown and
// answered, download, extraction, validation) into the update funnel's events and the
// update manager's states, at the moment of each step. Only the current driver's kind is
// heard; an alert reports one answer per showing, and the observation of the
// automatic-update preference it starts ends with that answer, with the next driver or
// alert, or with this object.
class QVUpdateManagerHooker final : public platform::system::UpdaterStepObserver,
                                    public std::enable_shared_from_this<QVUpdateManagerHooker> {
public:
    static constexpr const char* kUnknownVersion = "UNKNOWN";

    // The updater is required.
    static std::shared_ptr<QVUpdateManagerHooker> create(std::shared_ptr<platform::system::Updater> updater);

    const std::shared_ptr<platform::system::Updater>& updater() const { return m_updater; }
    void setDelegate(std::weak_ptr<QVUpdateManagerHookerDelegate> delegate) { m_delegate = std::move(delegate); }
    void setEventDelegate(std::weak_ptr<QVUpdateManagerEventDelegate> eventDelegate) { m_eventDelegate = std::move(eventDelegate); }

    // The update item's version string; "UNKNOWN" without an item or version.
    std::string versionString() const;

    void updaterWillInstallDriver(std::optional<platform::system::UpdateDriverKind> kind) override;
    void driverDidCloseCheckingWindow() override;
    void driverDidShowAutomaticUpdateAlert() override;
    void driverDidHandleFoundUpdate() override;
    void driverWillHandleNoUpdateFound() override;
    void driverWillDownloadUpdate() override;
    void driverWillFinishDownload() override;
    void driverWillExtractUpdate() override;
    void driverWillFinishUnarchiving() override;
    void driverWillValidateUpdate() override;
    void alertWillPerform(platform::system::UpdateAlertAction action) override;

private:
    explicit QVUpdateManagerHooker(std::shared_ptr<platform::system::Updater> updater);
    bool driverIs(platform::system::UpdateDriverKind kind) const;
    bool isCritical() const;
    void setState(unsigned state);
    void showAlert(UpdateAlertKind kind);
    void closeAlert();
    void updateAlertHandler(UpdateAlertResult result);
    void automaticAlertHandler(UpdateAlertResult result);
    void preferenceDidChange(bool enabled);

    std::shared_ptr<platform::system::Updater> m_updater;
    std::weak_ptr<QVUpdateManagerHookerDelegate> m_delegate;
    std::weak_ptr<QVUpdateManagerEventDelegate> m_eventDelegate;
    // The driver of the check under way; none between checks.
    std::optional<platform::system::UpdateDriverKind> m_driver;
    // The alert shown and not answered yet, and the preference's observation while it is.
    std::optional<UpdateAlertKind> m_openAlert;
    platform::reactive::ScopedDisposable m_preferenceObservation;
};
