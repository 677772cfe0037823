#pragma once

#include <platform/base/error.h>

#include <string>

// The alert an answer or a preference change belongs to.
enum UpdateAlertKind : unsigned {
    UpdateAlertKindUpdate = 0, // the update alert of a found update
    UpdateAlertKindAutoupdate = 1, // the offer to install an update downloaded silently
};

// The user's answer to an alert.
enum UpdateAlertResult : unsigned {
    UpdateAlertResultSkip = 0, // skip this version; do not install
    UpdateAlertResultLater = 1, // remind me later, or the window was closed; install at quit
    UpdateAlertResultInstall = 2, // install; install now and relaunch
};

// The update funnel's events. The first argument is the reporting object, which receivers
// do not rely on; a version is the update's version string ("UNKNOWN" when it has none).
class QVUpdateManagerEventDelegate {
public:
    virtual ~QVUpdateManagerEventDelegate() = default;

    virtual void updateManagerDidStartManualCheckForUpdates(const void* sender) = 0;
    virtual void updateManagerDidStartAutomaticCheckForUpdates(const void* sender) = 0;
    virtual void updateManagerDidShowUpToDateAlert(const void* sender) = 0;
    virtual void updateManagerDidShowUpdateAlertForVersion(const void* sender, const std::string& version) = 0;
    virtual void updateManagerDidDismissUpdateAlertForVersionWithResult(const void* sender, const std::string& version,
        UpdateAlertResult result) = 0;
    virtual void updateManagerDidShowAutoupdateAlertForVersionIsCritical(const void* sender, const std::string& version, bool isCritical) = 0;
    virtual void updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(const void* sender, const std::string& version,
        bool isCritical, UpdateAlertResult result) = 0;
    virtual void updateManagerDidSetAutoupdateInAlertOfKindForVersion(const void* sender, bool enabled, UpdateAlertKind kind,
        const std::string& version) = 0;
    virtual void updateManagerDidStartUpdateProcessForVersion(const void* sender, const std::string& version) = 0;
    virtual void updateManagerDidStartDownloadingUpdateWithVersionIsDelta(const void* sender, const std::string& version, bool isDelta) = 0;
    virtual void updateManagerDidFinishDownloadingUpdateWithVersion(const void* sender, const std::string& version) = 0;
    virtual void updateManagerDidFailToDownloadUpdateWithVersionError(const void* sender, const std::string& version, const Error& error) = 0;
    virtual void updateManagerDidStartExtractingUpdateWithVersion(const void* sender, const std::string& version) = 0;
    virtual void updateManagerDidFinishExtractingUpdateWithVersion(const void* sender, const std::string& version) = 0;
    virtual void updateManagerDidFailToExtractUpdateWithVersionError(const void* sender, const std::string& version, const Error& error) = 0;
    virtual void updateManagerWillApplyUpdateWithVersion(const void* sender, const std::string& version) = 0;
    virtual void updateManagerDidFailToApplyUpdateWithVersionError(const void* sender, const std::string& version, const Error& error) = 0;
    virtual void updateManagerDidFinishUpdateProcessForVersion(const void* sender, const std::string& version) = 0;
    virtual void updateManagerDidFailUpdateProcessForVersionWithError(const void* sender, const std::string& version, const Error& error) = 0;
    virtual void updateManagerDidCancelUpdateProcessForVersion(const void* sender, const std::string& version) = 0;
};
