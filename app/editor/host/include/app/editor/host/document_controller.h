#pragma once

#include <platform/foundation/url.h>
#include <platform/ui/document.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVNetworkSession;

// How a kevra is shown when its document opens.
enum QVCanvasOpenMode : unsigned {
    QVCanvasOpenModeOpen = 0,
    QVCanvasOpenModeEdit = 1,
    QVCanvasOpenModePresent = 2,
    QVCanvasOpenModeView = 3,
    QVCanvasOpenModeFollow = 4,
    QVCanvasOpenModeJustCreated = 5,
};

// The close action a document resumes once it may close.
enum QVShutdownAction : unsigned {
    QVShutdownActionNone = 0,
    QVShutdownActionCloseWindow = 1,
    QVShutdownActionTerminate = 2,
    QVShutdownActionLogout = 3,
};

// What the rest of the application may rely on of an open kevra's document.
class QVKevraDocument {
public:
    virtual ~QVKevraDocument() = default;
    virtual void saveWithCompletionHandler(std::function<void()> completion) = 0;
    virtual void resumeShutdown() = 0;
    virtual void abortShutdown() = 0;
    virtual bool hasUnsavedChanges() const = 0;
    virtual bool isSafeToClose() const = 0;
    virtual bool isSafeToSync() const = 0;
    virtual unsigned shutdownAction() const = 0;
    virtual void setShutdownAction(unsigned action) = 0;
    virtual std::shared_ptr<QVNetworkSession> networkSession() const = 0;
};

// How a kevra is to be opened: a value.
class QVShowCanvasParams {
public:
    QVShowCanvasParams(unsigned openMode, bool isGuest, std::optional<std::string> editorParams);
    static QVShowCanvasParams paramsForOpeningKevraInMode(unsigned openMode, std::optional<std::string> editorParams = std::nullopt);
    // Mode 4, as a guest, no editor parameters.
    static QVShowCanvasParams paramsForFollowingPresentation();

    unsigned openMode() const { return m_openMode; }
    bool isGuest() const { return m_isGuest; }
    const std::optional<std::string>& editorParams() const { return m_editorParams; }

    // "openMode: %ld, isGuest: %@, editorParams: %@", the flag as "YES" or "NO".
    std::string description() const;
    std::size_t hash() const;
    bool isEqualToParams(const QVShowCanvasParams& other) const;
    bool operator==(const QVShowCanvasParams& other) const { return isEqualToParams(other); }

private:
    unsigned m_openMode;
    bool m_isGuest;
    std::optional<std::string> m_editorParams;
};

// The application's document controller. Kevras have no files: each open kevra is named by a
// "kevra:///open?local_id=…" URL that this controller maps to the kevra document class and,
// by local id alone, to the document already open for it. The first controller made is the
// platform's shared one. Main thread only, but for the type registry, which any thread may use.
class QVDocumentController : public platform::ui::DocumentController {
public:
    static std::shared_ptr<QVDocumentController> create();
    // The shared controller when it is one of ours; one is made when none exists yet.
    static std::shared_ptr<QVDocumentController> sharedDocumentController();

    // Stores the class under `type`, for every controller; a class without a name is ignored.
    static void registerKevraDocumentClass(const platform::ui::DocumentClass& documentClass, const std::string& type);
    static std::optional<platform::ui::DocumentClass> kevraDocumentClassForType(const std::string& type);

    // The full form, the only one a document is opened with. Every value is percent-encoded;
    // absent editor parameters read "(null)".
    static platform::foundation::URL urlForOpeningKevraWithLocalID(const std::string& localID, const QVShowCanvasParams& params);
    // The short form, for lookups.
    static platform::foundation::URL urlForOpeningKevraWithLocalIDInMode(const std::string& localID, unsigned openMode, bool isGuest);

    std::optional<platform::ui::DocumentClass> documentClassForType(const std::string& type) override;
    Expected<std::string> typeForContentsOfURL(const platform::foundation::URL& url) override;
    std::shared_ptr<platform::ui::Document> documentForURL(const platform::foundation::URL& url) override;

    // The local id a kevra document's URL names; none for any other URL.
    static std::optional<std::string> localIDOfKevraURL(const platform::foundation::URL& url);

    // The open document of the kevra the URL names, by local id alone; none for any other URL.
    std::shared_ptr<platform::ui::Document> kevraDocumentForURL(const platform::foundation::URL& url);
    std::shared_ptr<platform::ui::Document> kevraDocumentForLocalID(const std::string& localID);

    // Closes every document through its own close test; `completion` gets true only when all
    // of them closed.
    virtual void closeAllDocumentsWithCompletionHandler(std::function<void(bool allClosed)> completion);

protected:
    QVDocumentController() = default;
    // Makes `controller` the shared one when it is the first; returns it.
    static std::shared_ptr<QVDocumentController> adopt(std::shared_ptr<QVDocumentController> controller);
};

// The kevra document of a platform document, when it is one.
inline QVKevraDocument* QVKevraDocumentOf(const std::shared_ptr<platform::ui::Document>& document)
{
    return dynamic_cast<QVKevraDocument*>(document.get());
}
