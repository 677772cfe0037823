/*
 * Ties documents to their window controllers and to the document controller that opens, lists and
 * closes them. Opening a URL reuses a listed document, or else finds a declared type, makes a
 * document, reads it and only then lists it. Closing asks canCloseDocumentWithDelegate() first,
 * then close() detaches the window controllers, leaves the list and posts a notification. The list
 * owns its documents, while a document points back weakly, so the two do not keep each other
 * alive.
 */
#include <platform/ui/document.h>

#include <platform/ui/notification_center.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>

#include <platform/reactive/notification_center.h>

#include <algorithm>
#include <mutex>

namespace platform::ui {

namespace {

std::mutex& classLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, DocumentClass>& classTable()
{
    // A static inside a function is built on first use, so classes can be registered even while
    // other globals are still being initialized.
    static std::map<std::string, DocumentClass> table;
    return table;
}

std::shared_ptr<DocumentController>& sharedSlot()
{
    static std::shared_ptr<DocumentController> controller;
    return controller;
}

Error unknownTypeError(const foundation::URL& url)
{
    return Error(kDocumentErrorDomain, kDocumentErrorUnknownType,
        { { base::kLocalizedDescriptionKey, base::ErrorValue(std::string("No document type opens ") + url.absoluteString()) } });
}

} // namespace

void registerDocumentClass(DocumentClass documentClass)
{
    if (documentClass.name.empty())
        return;
    std::lock_guard guard(classLock());
    // A later class with the same name replaces the earlier one. std::move is only a cast here, so
    // the name is still intact when it is used as the key; the move happens in the assignment.
    classTable()[documentClass.name] = std::move(documentClass);
}

std::optional<DocumentClass> documentClassNamed(const std::string& name)
{
    std::lock_guard guard(classLock());
    auto found = classTable().find(name);
    if (found == classTable().end())
        return std::nullopt;
    // Returns a copy, which the caller can go on using after the lock is released.
    return found->second;
}

Document::Document() = default;

Document::~Document()
{
    auto centre = reactive::NotificationCenter::defaultCenter();
    // Observers still registered would otherwise stay in the default center after the document is
    // gone.
    for (const auto& [controller, token] : m_windowObservers)
        centre->removeObserver(token);
}

std::string Document::displayName() const
{
    // A name set explicitly comes first, then the last part of the URL, such as "notes.txt", then
    // "Untitled". A bare "/" does not count as a name.
    if (m_displayName)
        return *m_displayName;
    if (m_fileURL) {
        auto last = m_fileURL->lastPathComponent();
        if (!last.empty() && last != "/")
            return last;
    }
    return "Untitled";
}

void Document::updateChangeCount(DocumentChange change)
{
    switch (change) {
    case DocumentChange::Done:
        ++m_changeCount;
        break;
    case DocumentChange::Undone:
        // Counting down lets undo return to the starting point: two Done and two Undone give 0.
        // Undoing past a Cleared gives -1, which still differs from 0.
        --m_changeCount;
        break;
    case DocumentChange::Cleared:
        m_changeCount = 0;
        break;
    }
}

Expected<void> Document::readFromURL(const foundation::URL&, const std::string&)
{
    return {};
}

void Document::showWindows()
{
    // Walks a copy, because showing a window can run code that adds or removes controllers and
    // would invalidate the iterators.
    for (const auto& controller : std::vector(m_windowControllers))
        controller->showWindow();
}

void Document::addWindowController(const std::shared_ptr<WindowController>& controller)
{
    // Refusing duplicates also keeps one observer per controller; a second would overwrite the
    // token of the first, which could then not be removed.
    if (!controller || std::find(m_windowControllers.begin(), m_windowControllers.end(), controller) != m_windowControllers.end())
        return;
    m_windowControllers.push_back(controller);
    controller->setDocument(std::static_pointer_cast<Document>(shared_from_this()));
    observeWindowOf(controller);
}

void Document::observeWindowOf(const std::shared_ptr<WindowController>& controller)
{
    auto window = controller->window();
    if (!window)
        return;
    // The notification center keeps the block, so strong pointers in it would hold the document
    // and keep the destructor from running.
    std::weak_ptr<Document> weakSelf = std::static_pointer_cast<Document>(shared_from_this());
    std::weak_ptr<WindowController> weakController = controller;
    m_windowObservers[controller.get()] = reactive::NotificationCenter::defaultCenter()->addObserver(notifications::WindowWillClose,
        std::static_pointer_cast<Object>(window), [weakSelf, weakController](const reactive::Notification&) {
            auto self = weakSelf.lock();
            auto closing = weakController.lock();
            if (!self || !closing)
                return;
            // This erases the observer the block belongs to. The local self and closing keep both
            // objects alive until the block ends.
            self->removeWindowController(closing);
            // Closing one of two windows leaves the document open; closing the last one closes it.
            if (self->m_windowControllers.empty())
                self->close();
        });
}

void Document::removeWindowController(const std::shared_ptr<WindowController>& controller)
{
    auto found = std::find(m_windowControllers.begin(), m_windowControllers.end(), controller);
    if (found == m_windowControllers.end())
        return;
    m_windowControllers.erase(found);
    // The controller may already belong to another document, whose link must stay.
    if (controller->document().get() == this)
        controller->setDocument(nullptr);
    if (auto token = m_windowObservers.find(controller.get()); token != m_windowObservers.end()) {
        reactive::NotificationCenter::defaultCenter()->removeObserver(token->second);
        m_windowObservers.erase(token);
    }
}

void Document::canCloseDocumentWithDelegate(CloseVerdict verdict)
{
    // Answers at once, before returning: yes when there are no unsaved edits, otherwise no.
    if (verdict)
        verdict(*this, !isDocumentEdited());
}

void Document::performClose()
{
    canCloseDocumentWithDelegate([](Document& document, bool shouldClose) {
        if (shouldClose)
            document.close();
    });
}

void Document::close()
{
    if (m_closed)
        return;
    // Set before anything else, so a call that comes back here while windows are closing returns
    // at once.
    m_closed = true;
    // removeDocument() may drop the last owner. Without this reference the document could be
    // destroyed before its notification is posted.
    auto keepAlive = shared_from_this();
    for (const auto& controller : std::vector(m_windowControllers)) {
        // Detaching first removes the window observer, so closing the window does not come back
        // through it into this document.
        removeWindowController(controller);
        if (controller->isWindowLoaded())
            controller->close();
    }
    if (auto controller = m_controller.lock())
        controller->removeDocument(*this);
    // Once it has left its controller, so an observer finds it open no more.
    postNotification(notifications::DocumentDidClose, keepAlive);
}

std::shared_ptr<DocumentController> DocumentController::adoptShared(std::shared_ptr<DocumentController> controller)
{
    // The first controller made becomes the shared one; later ones are returned to their maker but
    // leave the slot alone.
    if (!sharedSlot())
        sharedSlot() = controller;
    return controller;
}

bool DocumentController::hasShared()
{
    return sharedSlot() != nullptr;
}

void testing::resetSharedDocumentController()
{
    sharedSlot().reset();
}

std::shared_ptr<DocumentController> DocumentController::create()
{
    return adoptShared(std::shared_ptr<DocumentController>(new DocumentController()));
}

std::shared_ptr<DocumentController> DocumentController::sharedDocumentController()
{
    if (!sharedSlot())
        create();
    return sharedSlot();
}

DocumentController::~DocumentController() = default;

void DocumentController::declareDocumentType(const std::string& type, DocumentClass documentClass)
{
    // Declaring a type again replaces its class but keeps its place in the order.
    if (!m_declaredTypes.count(type))
        m_declaredOrder.push_back(type);
    // Passed as a copy, since the next line moves the same value into the table.
    registerDocumentClass(documentClass);
    m_declaredTypes[type] = std::move(documentClass);
}

std::optional<DocumentClass> DocumentController::documentClassForType(const std::string& type)
{
    auto found = m_declaredTypes.find(type);
    if (found == m_declaredTypes.end())
        return std::nullopt;
    return found->second;
}

Expected<std::string> DocumentController::typeForContentsOfURL(const foundation::URL& url)
{
    // Declaration order decides: the first type that recognizes the URL wins, even if a later one
    // would too. Types without a recognizer are passed over.
    for (const auto& type : m_declaredOrder) {
        const auto& recognizes = m_declaredTypes.at(type).recognizesURL;
        if (recognizes && recognizes(url))
            return type;
    }
    return unknownTypeError(url);
}

std::shared_ptr<Document> DocumentController::documentForURL(const foundation::URL& url)
{
    for (const auto& document : m_documents) {
        // Compares the URLs as text; documents that have no URL yet never match.
        if (document->fileURL() && document->fileURL()->absoluteString() == url.absoluteString())
            return document;
    }
    return nullptr;
}

void DocumentController::addDocument(const std::shared_ptr<Document>& document)
{
    if (!document || std::find(m_documents.begin(), m_documents.end(), document) != m_documents.end())
        return;
    document->m_controller = weak_from_this();
    m_documents.push_back(document);
}

void DocumentController::removeDocument(const Document& document)
{
    auto found = std::find_if(m_documents.begin(), m_documents.end(), [&](const auto& open) { return open.get() == &document; });
    if (found != m_documents.end())
        m_documents.erase(found);
}

void DocumentController::openDocumentWithContentsOfURL(const foundation::URL& url, bool display, OpenCompletion completion)
{
    // Runs once on every path and before the method returns, which is why capturing by reference
    // is enough.
    auto answer = [&](const std::shared_ptr<Document>& document, bool alreadyOpen, const std::optional<Error>& error) {
        if (completion)
            completion(document, alreadyOpen, error);
    };
    if (auto open = documentForURL(url)) {
        if (display)
            open->showWindows();
        answer(open, true, std::nullopt);
        return;
    }
    auto type = typeForContentsOfURL(url);
    if (!type) {
        answer(nullptr, false, type.error());
        return;
    }
    auto documentClass = documentClassForType(*type);
    if (!documentClass || !documentClass->make) {
        answer(nullptr, false, unknownTypeError(url));
        return;
    }
    auto document = documentClass->make();
    document->setFileURL(url);
    document->setFileType(*type);
    // Reading comes before addDocument(), so a failed read leaves nothing in the list and no
    // windows behind.
    if (auto read = document->readFromURL(url, *type); !read) {
        answer(nullptr, false, read.error());
        return;
    }
    addDocument(document);
    document->makeWindowControllers();
    if (display)
        document->showWindows();
    answer(document, false, std::nullopt);
}

// The state of one closing run, shared by the verdicts so that an answer may come after
// closeAllDocumentsWithDelegate() has returned. Weak pointers let documents go away meanwhile.
struct DocumentController::ClosePass {
    std::vector<std::weak_ptr<Document>> documents;
    std::size_t next = 0;
    std::function<void(bool)> didCloseAll;
};

void DocumentController::closeAllDocumentsWithDelegate(std::function<void(bool didCloseAll)> didCloseAll)
{
    auto pass = std::make_shared<ClosePass>();
    // Works from a snapshot, because closing a document takes it out of m_documents. Documents
    // opened later are not asked.
    for (const auto& document : m_documents)
        pass->documents.push_back(document);
    pass->didCloseAll = std::move(didCloseAll);
    closeNext(pass);
}

void DocumentController::closeNext(const std::shared_ptr<ClosePass>& pass)
{
    // Skips documents that are gone or closed and asks the first one left. With A, B and C open,
    // if A agrees and B refuses, A is closed, B and C stay, C is never asked, and the result is
    // false.
    while (pass->next < pass->documents.size()) {
        auto document = pass->documents[pass->next++].lock();
        if (!document || document->isClosed())
            continue;
        // A document may answer more than once; only its first answer moves the pass on.
        auto answered = std::make_shared<bool>(false);
        document->canCloseDocumentWithDelegate([pass, answered](Document& asked, bool shouldClose) {
            if (*answered)
                return;
            *answered = true;
            if (!shouldClose) {
                if (pass->didCloseAll)
                    pass->didCloseAll(false);
                return;
            }
            asked.close();
            closeNext(pass);
        });
        // The verdict carries the run on from here. Going on with the loop would ask the next
        // document before this one has answered.
        return;
    }
    // Also reached when there was nothing to close, which counts as success.
    if (pass->didCloseAll)
        pass->didCloseAll(true);
}

} // namespace platform::ui
