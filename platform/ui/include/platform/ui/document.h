#pragma once

#include <platform/base/error.h>
#include <platform/base/expected.h>
#include <platform/foundation/url.h>
#include <platform/ui/observation.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class DocumentController;
class WindowController;

inline constexpr const char* kDocumentErrorDomain = "DocumentErrorDomain";
// No declared type or registered class takes the URL.
inline constexpr long kDocumentErrorUnknownType = 1;

enum class DocumentChange { Done, Undone, Cleared };

// An open document: where it came from, its unsaved changes as a change count, and the window
// controllers that show it. It is open while its controller lists it; it closes when told to or
// when the last of its windows closes. Main thread only.
class Document : public Object {
public:
    using CloseVerdict = std::function<void(Document& document, bool shouldClose)>;

    Document();
    ~Document() override;

    const std::optional<foundation::URL>& fileURL() const { return m_fileURL; }
    void setFileURL(std::optional<foundation::URL> url) { m_fileURL = std::move(url); }
    const std::string& fileType() const { return m_fileType; }
    void setFileType(std::string type) { m_fileType = std::move(type); }

    // The name set, else the file URL's last path component, else "Untitled".
    std::string displayName() const;
    void setDisplayName(std::optional<std::string> name) { m_displayName = std::move(name); }

    void updateChangeCount(DocumentChange change);
    long changeCount() const { return m_changeCount; }
    bool isDocumentEdited() const { return m_changeCount != 0; }
    // Nothing autosaves here, so every counted change is unautosaved.
    virtual bool hasUnautosavedChanges() const { return isDocumentEdited(); }

    // Opening: the controller reads the URL, then lets the document make its windows.
    virtual Expected<void> readFromURL(const foundation::URL& url, const std::string& type);
    virtual void makeWindowControllers() {}
    virtual void showWindows();

    const std::vector<std::shared_ptr<WindowController>>& windowControllers() const { return m_windowControllers; }
    // The document closes when the window of its last window controller closes.
    void addWindowController(const std::shared_ptr<WindowController>& controller);
    void removeWindowController(const std::shared_ptr<WindowController>& controller);

    // The close test: answers through `verdict`, now or later. With no verdict asked for, it
    // does nothing. By default a document closes when it has no unsaved changes.
    virtual void canCloseDocumentWithDelegate(CloseVerdict verdict);
    // Runs the close test and closes on consent.
    void performClose();
    // Closes the windows and leaves the controller; closing twice does nothing.
    virtual void close();
    bool isClosed() const { return m_closed; }

private:
    friend class DocumentController;
    void observeWindowOf(const std::shared_ptr<WindowController>& controller);

    std::optional<foundation::URL> m_fileURL;
    std::string m_fileType;
    std::optional<std::string> m_displayName;
    long m_changeCount = 0;
    std::vector<std::shared_ptr<WindowController>> m_windowControllers;
    std::map<const WindowController*, std::uint64_t> m_windowObservers;
    std::weak_ptr<DocumentController> m_controller;
    bool m_closed = false;
};

// What the controller makes for a document type: a named class with its maker and, when it
// claims URLs by their form rather than a declared type, its recogniser.
struct DocumentClass {
    std::string name;
    std::function<std::shared_ptr<Document>()> make;
    std::function<bool(const foundation::URL&)> recognizesURL;
};

// The process's classes by name, so a type may name its class.
void registerDocumentClass(DocumentClass documentClass);
std::optional<DocumentClass> documentClassNamed(const std::string& name);

// Opens documents from URLs, keeps the open ones in the order they opened, and closes them all
// in one pass. The first controller made is the shared one. Main thread only.
class DocumentController : public std::enable_shared_from_this<DocumentController> {
public:
    // Document, whether it was already open, the error when it could not be opened.
    using OpenCompletion = std::function<void(const std::shared_ptr<Document>& document, bool alreadyOpen, const std::optional<Error>& error)>;

    static std::shared_ptr<DocumentController> create();
    // The first controller made; a plain one is made when none exists yet.
    static std::shared_ptr<DocumentController> sharedDocumentController();

    virtual ~DocumentController();

    // Types the application declares, each with its class.
    void declareDocumentType(const std::string& type, DocumentClass documentClass);

    virtual std::optional<DocumentClass> documentClassForType(const std::string& type);
    // The declared type whose class recognises the URL; kDocumentErrorUnknownType otherwise.
    virtual Expected<std::string> typeForContentsOfURL(const foundation::URL& url);
    // The open document whose file URL is `url`.
    virtual std::shared_ptr<Document> documentForURL(const foundation::URL& url);

    const std::vector<std::shared_ptr<Document>>& documents() const { return m_documents; }
    void addDocument(const std::shared_ptr<Document>& document);
    void removeDocument(const Document& document);

    // An open document comes forward; otherwise the URL's type picks the class, the new
    // document reads the URL, joins the list and makes its windows.
    void openDocumentWithContentsOfURL(const foundation::URL& url, bool display, OpenCompletion completion);

    // Asks each open document in turn, waiting for each answer; a document that consents is
    // closed. The pass stops at the first refusal; `didCloseAll` is true only when every
    // document closed.
    void closeAllDocumentsWithDelegate(std::function<void(bool didCloseAll)> didCloseAll);

protected:
    DocumentController() = default;
    // Makes `controller` the shared one when it is the first; returns it.
    static std::shared_ptr<DocumentController> adoptShared(std::shared_ptr<DocumentController> controller);
    static bool hasShared();

private:
    struct ClosePass;
    static void closeNext(const std::shared_ptr<ClosePass>& pass);

    std::map<std::string, DocumentClass> m_declaredTypes;
    std::vector<std::string> m_declaredOrder;
    std::vector<std::shared_ptr<Document>> m_documents;
};

} // namespace platform::ui
