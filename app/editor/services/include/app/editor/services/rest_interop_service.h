#pragma once

#include <app/editor/host/rest_service.h>

#include <platform/foundation/url.h>
#include <platform/reactive/signal.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

class QVAssetService;
class QVConnectionManagerProtocol;
class QVCoeditSessionManager;
class QVKevraStorageUtils;
class QVMediaStorageUtils;
class QVOSXPathLocator;
class QVURLOpenerProtocol;

// "interop_service": the editor page's channel to its window while a kevra is open. The page
// reports its state (dirty or clean, its own events, co-editing notices) and asks for what only
// the application can do (file panels, the share and present-link dialogs, the conflict
// choices, a web page in the system browser, media staged for the clipboard, consent to
// convert a file online). Notices are answered at once; the window acts on them on the main
// queue.
class QVRESTInteropService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "interop_service";

    static std::shared_ptr<QVRESTInteropService> initWithConnectionManager(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVOSXPathLocator> pathLocator,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVCoeditSessionManager> coeditSessionManager,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // The platform's reading of a text as a boolean: after blanks, a sign and leading zeros,
    // true when it begins with Y, y, T, t or a digit 1 to 9.
    static bool boolValueOfText(const std::string& text);

    QVRESTRequestHandler fileBrowseHandler();
    QVRESTRequestHandler fileLoadHandler();
    QVRESTRequestHandler fileBrowseAndSaveHandler();
    QVRESTRequestHandler insertionAllowedHandler();
    QVRESTRequestHandler clipboardStageHandler();
    QVRESTRequestHandler clipboardReferencesHandler();
    QVRESTRequestHandler openURLHandler();
    QVRESTRequestHandler loadingCompletedHandler();
    QVRESTRequestHandler jsEventHandler();
    QVRESTRequestHandler saveNeededHandler();
    QVRESTRequestHandler saveOnExitResultHandler();
    QVRESTRequestHandler shareHandler();
    QVRESTRequestHandler presentLinkHandler();
    QVRESTRequestHandler saveCopyHandler();
    QVRESTRequestHandler discardMyChangesHandler();
    QVRESTRequestHandler keepMyVersionHandler();
    QVRESTRequestHandler collabConnectOnlineHandler();
    QVRESTRequestHandler collabConnectOfflineHandler();
    QVRESTRequestHandler collabSaveNeededHandler();
    QVRESTRequestHandler collabMultiUserModeActivated();
    QVRESTRequestHandler collabNewUserEnteredHandler();
    QVRESTRequestHandler collabUserLeftHandler();
    QVRESTRequestHandler collabLastUserLeftHandler();
    QVRESTRequestHandler collabAssetAddedHandler();

    // The URL the whole body spells; none without a body, for bytes that are not UTF-8, an
    // empty text or a text that is no URL.
    static std::optional<platform::foundation::URL> assetURLFromCollabAddedRequest(const QVRESTRequest& request);

    static platform::reactive::Signal<QVRESTResponse> emptyResponseSignal();

    // The extensions the editor inserts itself, without the online conversion.
    static const std::vector<std::string>& locallySupportedExtensions();
    // Consent to the online conversion: asked at most once per window while the user allows.
    bool alreadyAllowedForThisSession() const { return m_alreadyAllowedForThisSession.load(); }
    void setAlreadyAllowedForThisSession(bool allowed) { m_alreadyAllowedForThisSession.store(allowed); }
    // Both on the main queue: the go-online alert, and the question whether to convert online
    // (1000 allows, 1001 refuses).
    void showOfflineAlert() const;
    void showAllowConversionDialogWithCompletionHandler(std::function<void(long)> completion) const;

    // This window's own folder under the process's clipboard stage folder: one window's
    // stage request empties only its own staged files.
    const std::filesystem::path& stageFolder() const { return m_stageFolder; }
    // The staged file of a media URL in `folder`: the URL's text with "/" and ":" escaped as
    // one file name; none when that name would not stay inside the folder.
    static std::optional<std::filesystem::path> stagedFileURLForMediaURL(const platform::foundation::URL& url, const std::filesystem::path& folder);
    std::optional<std::filesystem::path> stagedFileURLForMediaURL(const platform::foundation::URL& url) const;

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTInteropService(std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVOSXPathLocator> pathLocator, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVCoeditSessionManager> coeditSessionManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener);
    // Whether `url` names one of the service's media hosts, the only ones a co-edited asset
    // is fetched from.
    bool isServiceMediaURL(const platform::foundation::URL& url) const;
    std::shared_ptr<QVRESTInteropService> self();
    // The open kevra's server id; none for a kevra never synced or without a window.
    std::optional<std::string> currentKevraOID() const;
    void post(std::shared_ptr<const QVRESTServiceEvent> event) const;
    // The media repository of the open kevra; none without one.
    std::shared_ptr<QVMediaStorageUtils> openKevraMedia() const;

    // The staged file of `url` left by this window or, failing that, by another one, so media
    // copied in one window paste into another.
    std::optional<std::filesystem::path> stagedFileOfAnyWindow(const platform::foundation::URL& url) const;

    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    const std::shared_ptr<QVOSXPathLocator> m_pathLocator;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVAssetService> m_assetService;
    const std::shared_ptr<QVCoeditSessionManager> m_coeditSessionManager;
    const std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    const std::filesystem::path m_stageFolder;
    // The files the user picked in this window's open panels, by canonical path: the only
    // ones besides its own staged files that the page may read back.
    bool mayLoadFile(const std::filesystem::path& path) const;
    mutable std::mutex m_pickedLock;
    std::set<std::filesystem::path> m_pickedPaths;
    // Written on the main queue, read where the reachability answer arrives.
    std::atomic<bool> m_alreadyAllowedForThisSession { false };
};
