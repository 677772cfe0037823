#pragma once

#include <app/editor/host/dezavuradez_window_controller.h>
#include <app/editor/host/document_controller.h>
#include <app/editor/host/kevra_storage_adapter.h>

#include <app/foundation/services/connection_manager.h>

#include <platform/reactive/disposable.h>
#include <platform/reactive/property.h>
#include <platform/ui/document.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kQVKevraDocumentErrorDomain = "QVKevraDocumentErrorDomain";
inline constexpr const char* kQVKevraDocumentErrorKeyKevra = "kevra";
// The document type the kevra document is registered for.
inline constexpr const char* kQVKevraDocumentType = "com.kevra.kevra";

enum QVKevraDocumentError : long {
    // The kevra's last sync was aborted; "kevra" holds it.
    QVKevraDocumentErrorLastSyncAborted = -1,
    // The kevra went away between the open request and the read; "localID" holds its id.
    QVKevraDocumentErrorKevraNotFound = -2,
};

// What a kevra document asks of the application object and its delegate.
class QVKevraDocumentApplication {
public:
    virtual ~QVKevraDocumentApplication() = default;
    virtual bool isHandlingTerminate() const = 0;
    // The guarded terminate: ignored while a terminate request is being handled.
    virtual void terminate() = 0;
    virtual void continueLogout() = 0;
    virtual void abortLogout() = 0;
};

class QVZUIKevraDocument;

// The application router, once it has opened the document.
class QVZUIKevraDocumentDelegate {
public:
    virtual ~QVZUIKevraDocumentDelegate() = default;
    virtual void zuiKevraDocumentDidResolveConflictByOpeningKevra(QVZUIKevraDocument& document, const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// What the service container gives every kevra document.
struct QVZUIKevraDocumentServices {
    // The persisted adapter, or the guest one for `isGuest`.
    std::function<std::shared_ptr<QVKevraStorageAdapter>(bool isGuest)> storageAdapter;
    // A new editor window controller for every document.
    std::function<std::shared_ptr<QVDezavUradezWindowController>()> windowController;
    std::shared_ptr<QVNetworkSession> networkSession;
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager;
    std::shared_ptr<QVKevraDocumentApplication> application;
};

// The platform document of one open kevra: it reads its URL, makes the content available
// while the window shows its loading view, opens the editor, feeds it the kevra's updates,
// and takes part in every close (the window, a quit, a sign-out). Main thread only.
class QVZUIKevraDocument final : public platform::ui::Document, public QVKevraDocument, public QVZUIKevraWindowControllerDelegate {
public:
    using Services = QVZUIKevraDocumentServices;

    explicit QVZUIKevraDocument(Services services);
    ~QVZUIKevraDocument() override;

    // The one registration step the program runs before its graph is built: the class, for
    // the kevra document type, made with the container's services.
    static void registerDocumentClass(std::function<Services()> services);
    static bool recognizesURL(const platform::foundation::URL& url);

    Expected<void> readFromURL(const platform::foundation::URL& url, const std::string& type) override;
    void makeWindowControllers() override;
    void canCloseDocumentWithDelegate(CloseVerdict verdict) override;

    void openDocument();
    void prepareDocument();
    void triggerOpenMode(unsigned) { }

    std::shared_ptr<const QVKevra> kevra() const { return m_kevra; }
    unsigned openMode() const { return m_openMode; }
    const std::optional<std::string>& authKey() const { return m_authKey; }
    const std::shared_ptr<QVKevraStorageAdapter>& kevraStorageAdapter() const { return m_adapter; }
    const std::shared_ptr<QVDezavUradezWindowController>& kevraWindowController() const { return m_windowController; }
    bool isPreparingDocument() const { return m_isPreparingDocument; }
    float prepareProgress() const { return m_prepareProgress.value(); }
    std::shared_ptr<QVZUIKevraDocumentDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVZUIKevraDocumentDelegate>& delegate) { m_delegate = delegate; }

    // The open kevra document.
    void saveWithCompletionHandler(std::function<void()> completion) override;
    void resumeShutdown() override;
    void abortShutdown() override;
    bool hasUnsavedChanges() const override { return hasUnautosavedChanges(); }
    bool isSafeToClose() const override { return m_isSafeToClose; }
    bool isSafeToSync() const override { return false; }
    unsigned shutdownAction() const override { return m_shutdownAction; }
    void setShutdownAction(unsigned action) override { m_shutdownAction = action; }
    std::shared_ptr<QVNetworkSession> networkSession() const override { return m_services.networkSession; }

    // The window controller's calls.
    void updateChangeCount(platform::ui::DocumentChange change) override
    {
        m_hasBeenEdited = m_hasBeenEdited || change == platform::ui::DocumentChange::Done;
        Document::updateChangeCount(change);
    }
    void setIsSafeToClose(bool safe) override { m_isSafeToClose = m_isSafeToClose || safe; }
    void zuiKevraWindowControllerDidResolveConflictByOpeningKevra(QVDezavUradezWindowController& controller,
        const std::shared_ptr<const QVKevra>& kevra) override;

private:
    std::shared_ptr<QVZUIKevraDocument> self();
    void showDownloadFailedAlert();
    void showDocumentDisappearedAlert();
    void windowWillClose();
    void performCloseOfWindow();

    Services m_services;
    std::shared_ptr<const QVKevra> m_kevra;
    unsigned m_openMode = QVCanvasOpenModeOpen;
    std::optional<std::string> m_authKey;
    std::shared_ptr<QVKevraStorageAdapter> m_adapter;
    std::shared_ptr<QVDezavUradezWindowController> m_windowController;
    std::weak_ptr<QVZUIKevraDocumentDelegate> m_delegate;
    unsigned m_shutdownAction = QVShutdownActionNone;
    bool m_isSafeToClose = false;
    bool m_isPreparingDocument = false;
    // Edits were made and saved through this document: its kevra is no empty stub any more.
    bool m_hasBeenEdited = false;
    platform::reactive::Property<float> m_prepareProgress { 0.f };
    platform::reactive::CompositeDisposable m_lifetime;
    platform::reactive::SerialDisposable m_preparation;
};
