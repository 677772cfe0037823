/*
 * Opens a kevra named by a URL in a window, and sees it through preparation, updates and closing.
 * Reading the URL picks the guest or persisted adapter and loads the kevra, so it must succeed
 * before the window controller is made. That step subscribes to updates and starts the
 * preparation, whose completion hands the kevra to the window. Closing may first need a save or a
 * browser shutdown, and m_shutdownAction remembers whether a window close, a termination or a
 * logout is to go on afterwards. Callbacks hold the document weakly and do nothing once it is
 * gone.
 */
#include <app/editor/host/kevra_document.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/dispatch/memory.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/notification_center.h>
#include <platform/ui/alert.h>
#include <platform/ui/button.h>
#include <platform/ui/notification_center.h>

namespace pf = platform::foundation;
namespace ui = platform::ui;

namespace {

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*pf::Bundle::main(), key, "");
}

// "%@" in a format, replaced once.
std::string formatted(std::string format, const std::string& value)
{
    // A format without the marker comes back unchanged. Only the format's first marker is filled,
    // so a title that itself contains "%@" is shown as written.
    if (auto at = format.find("%@"); at != std::string::npos)
        format.replace(at, 2, value);
    return format;
}

bool boolValue(const std::string& text)
{
    return text == "1" || text == "true" || text == "YES" || text == "yes";
}

constexpr long kLastSyncResultAborted = 3;

} // namespace

QVZUIKevraDocument::QVZUIKevraDocument(Services services) : m_services(std::move(services)) { }

QVZUIKevraDocument::~QVZUIKevraDocument()
{
    // Subscriptions are dropped before the requests are cancelled, so the cancellations find no
    // subscriber of this document left.
    m_preparation.dispose();
    m_lifetime.dispose();
    // The document's own requests end with it.
    if (m_services.networkSession)
        m_services.networkSession->cancelAllRequests();
}

std::shared_ptr<QVZUIKevraDocument> QVZUIKevraDocument::self()
{
    // Needs a shared_ptr that already owns the document, so it can't be used in the constructor or
    // destructor.
    return std::static_pointer_cast<QVZUIKevraDocument>(shared_from_this());
}

void QVZUIKevraDocument::registerDocumentClass(std::function<Services()> services)
{
    KEVRA_ASSERT(services, "services");
    // services() runs once for each document created. The destructor cancels all requests on its
    // network session, so a session shared between documents would lose the requests of the others
    // too.
    ui::DocumentClass documentClass { "QVZUIKevraDocument",
        [services] { return std::static_pointer_cast<ui::Document>(std::make_shared<QVZUIKevraDocument>(services())); }, &recognizesURL };
    QVDocumentController::registerKevraDocumentClass(documentClass, kQVKevraDocumentType);
}

bool QVZUIKevraDocument::recognizesURL(const pf::URL& url)
{
    return url.scheme() == std::optional<std::string>("kevra");
}

Expected<void> QVZUIKevraDocument::readFromURL(const pf::URL& url, const std::string&)
{
    KEVRA_ASSERT(url.scheme() == std::optional<std::string>("kevra") && url.path() == "/open", "a kevra document URL");
    auto query = qv_parameterDictionary(url);
    auto integer = [&](const char* key) {
        // A missing key and text without leading digits both read as 0, so a URL without "mode"
        // opens in mode 0.
        auto found = query.find(key);
        return found == query.end() ? 0L : std::strtol(found->second.c_str(), nullptr, 10);
    };
    m_openMode = static_cast<unsigned>(integer("mode"));
    auto guest = query.find("is_guest");
    // Words and numbers both count: "true" passes boolValue although strtol reads it as 0, and "2"
    // passes as a non-zero integer. "0", "True" and a missing key mean not a guest.
    const bool isGuest = guest != query.end() && (boolValue(guest->second) || integer("is_guest") != 0);
    KEVRA_ASSERT(m_services.storageAdapter, "storageAdapter");
    m_adapter = m_services.storageAdapter(isGuest);
    KEVRA_ASSERT(m_adapter, isGuest ? "guestKevraStorageAdapter" : "persistedKevraStorageAdapter");
    auto localID = query.find("local_id");
    // A URL without an id is a caller's mistake and is asserted, unlike an id that no longer has a
    // kevra, which is an ordinary error.
    KEVRA_ASSERT(localID != query.end() && !localID->second.empty(), "local_id");
    auto kevra = m_adapter->kevraForLocalID(localID->second);
    // A kevra deleted between the open request and this read fails the open; it does not
    // end the program.
    if (!kevra)
        return Expected<void>(Error(kQVKevraDocumentErrorDomain, QVKevraDocumentErrorKevraNotFound,
            { { "localID", platform::base::ErrorValue(localID->second) }, { platform::base::kLocalizedDescriptionKey, platform::base::ErrorValue("kevra not found for localID " + localID->second) } }));
    if (kevra->lastSyncResult() == kLastSyncResultAborted)
        return Expected<void>(Error(kQVKevraDocumentErrorDomain, QVKevraDocumentErrorLastSyncAborted,
            { { kQVKevraDocumentErrorKeyKevra, std::any(kevra) } }));
    // Set only after both checks, so a failed open does not change the kevra held here. The
    // aborted-sync error carries the kevra itself for whoever handles it.
    m_kevra = kevra;
    setDisplayName(kevra->descriptor() ? kevra->descriptor()->title() : std::nullopt);
    m_authKey = m_adapter->authKeyForLocalID(localID->second);
    return {};
}

void QVZUIKevraDocument::makeWindowControllers()
{
    KEVRA_ASSERT(m_services.windowController, "dezavUradezWindowController");
    m_windowController = m_services.windowController();
    KEVRA_ASSERT(m_windowController, "dezavUradezWindowController");
    m_windowController->setDelegate(self());
    KEVRA_ASSERT(m_services.connectionManager, "connectionManager");
    std::weak_ptr<QVDezavUradezWindowController> weakController = m_windowController;
    // Repeated values are filtered out: true, true, false reaches the controller as two calls.
    m_lifetime.add(m_services.connectionManager->isReachableSignal().distinctUntilChanged().subscribe([weakController](const bool& reachable) {
        if (auto controller = weakController.lock())
            controller->setHasConnection(reachable);
    }));
    addWindowController(m_windowController);

    prepareDocument();

    std::weak_ptr<QVZUIKevraDocument> weak = self();
    m_lifetime.add(m_adapter->getMediaEntityUpdatesForKevra(m_kevra).deliverOnMainThread().subscribe([weak](const QVMediaEntityUpdate& update) {
        if (auto document = weak.lock(); document && document->m_windowController)
            document->m_windowController->updateMediaEntity(update.second);
    }));
    m_lifetime.add(m_adapter->getStateUpdatesForKevra(m_kevra).deliverOnMainThread().subscribe(
        [weak](const QVKevraStorageAdapter::KevraPtr& kevra) {
            auto document = weak.lock();
            if (!document)
                return;
            // A null kevra in this signal means it is gone from storage; m_kevra keeps its last
            // value, and the alert leads to closing the window.
            if (!kevra) {
                document->showDocumentDisappearedAlert();
                return;
            }
            // The document keeps this object and gives the controller a copy, so changes made to
            // the copy do not reach m_kevra.
            document->m_kevra = kevra;
            if (document->m_windowController)
                document->m_windowController->setKevra(kevra->copy());
        }));
    if (auto window = m_windowController->window()) {
        // Notifications are matched by address. The cast to ui::Object comes before the conversion
        // to void* because a base class may lie at a different address than the window pointer.
        auto identity = static_cast<const void*>(std::static_pointer_cast<ui::Object>(window).get());
        m_lifetime.add(platform::reactive::NotificationCenter::defaultCenter()
                           ->notifications(ui::notifications::WindowWillClose, identity)
                           .take(1)
                           .subscribe([weak](const auto&) {
                               if (auto document = weak.lock())
                                   document->windowWillClose();
                           }));
    }
}

void QVZUIKevraDocument::prepareDocument()
{
    std::weak_ptr<QVZUIKevraDocument> weak = self();
    // Also runs again from the download alert. The flag is raised before subscribing, so a
    // preparation that ends at once can still clear it; canCloseDocumentWithDelegate reads it to
    // let a loading window close.
    m_isPreparingDocument = true;
    m_prepareProgress.setValue(0.f);
    m_windowController->showLoadingViewWithProgressSignal(m_prepareProgress.signal().map([](const float& value) { return double(value); }));
    m_preparation.set(m_adapter->prepareDocumentForKevra(m_kevra).deliverOnMainThread().subscribe(
        [weak](const float& progress) {
            if (auto document = weak.lock())
                document->m_prepareProgress.setValue(progress);
        },
        [weak](const Error& error) {
            auto document = weak.lock();
            if (!document)
                return;
            document->m_prepareProgress.setValue(0.f);
            document->m_isPreparingDocument = false;
            // The stage may be absent from the error, hence the null check. Only a failure in the
            // download stage offers a retry through the alert.
            const auto* stage = error.integerValue(kQVKevraStorageAdapterErrorKeyPrepareStage);
            if (error.matches(kQVKevraStorageAdapterErrorDomain, QVKevraStorageAdapterErrorFailed) && stage && *stage == QVKevraPrepareStageDownload)
                document->showDownloadFailedAlert();
        },
        [weak] {
            auto document = weak.lock();
            if (!document)
                return;
            document->m_isPreparingDocument = false;
            // The kevra may have changed while it was being prepared, so the current state is
            // fetched before opening. If the signal gives no value, or a null kevra, the one
            // already held is used.
            auto current = document->m_adapter->getStateUpdatesForKevra(document->m_kevra).take(1).first();
            if (current && *current)
                document->m_kevra = *current;
            document->openDocument();
        }));
}

void QVZUIKevraDocument::openDocument()
{
    m_windowController->openKevraInModeWithAuthKey(m_kevra->copy(), m_openMode, m_authKey);
}

void QVZUIKevraDocument::showDownloadFailedAlert()
{
    auto window = m_windowController ? m_windowController->window() : nullptr;
    if (!window)
        return;
    auto alert = ui::Alert::create();
    alert->setAlertStyle(ui::AlertStyle::Warning);
    auto title = m_kevra && m_kevra->descriptor() ? m_kevra->descriptor()->title().value_or("") : std::string();
    alert->setMessageText(formatted(localized("viewer.dialog[downloadFailed].title(KEVRA_TITLE:@)"), title));
    alert->setInformativeText(localized("viewer.dialog[downloadFailed].message"));
    alert->addButtonWithTitle(localized("viewer.dialog[downloadFailed].confirmButton.title"));
    alert->addButtonWithTitle(localized("viewer.dialog[downloadFailed].cancelButton.title"))->setKeyEquivalent("\x1b");
    std::weak_ptr<QVZUIKevraDocument> weak = self();
    alert->beginSheetModalForWindow(window, [weak](long response) {
        auto document = weak.lock();
        if (!document)
            return;
        // The first button added is the retry; any other response, including Escape on the second
        // button, closes the window.
        if (response == ui::ModalResponse::AlertFirstButton)
            document->prepareDocument();
        else if (auto window = document->m_windowController->window())
            window->close();
    });
}

void QVZUIKevraDocument::showDocumentDisappearedAlert()
{
    auto window = m_windowController ? m_windowController->window() : nullptr;
    if (!window)
        return;
    auto alert = ui::Alert::create();
    alert->setAlertStyle(ui::AlertStyle::Warning);
    alert->setMessageText(localized("viewer.documentDisappearedDialog.title"));
    alert->setInformativeText(localized("viewer.documentDisappearedDialog.message"));
    alert->addButtonWithTitle(localized("viewer.documentDisappearedDialog.dismissButton.title"))->setKeyEquivalent("\x1b");
    std::weak_ptr<QVZUIKevraDocument> weak = self();
    alert->beginSheetModalForWindow(window, [weak](long) {
        // Posted to the main queue so that closing starts after the sheet's handler has returned,
        // not from inside it. Any response leads here.
        platform::dispatch::mainQueue()->async([weak] {
            if (auto document = weak.lock())
                document->performCloseOfWindow();
        });
    });
}

void QVZUIKevraDocument::windowWillClose()
{
    // What the window, its browser and its document held is freed over the next seconds.
    platform::dispatch::returnFreedMemorySoon(platform::dispatch::seconds(5));
    // Cleanup is only for documents that were never edited; an edited one is kept even if it is
    // still a stub.
    if (m_hasBeenEdited || !m_kevra || !m_kevra->descriptor() || !m_kevra->descriptor()->localID())
        return;
    // Looked up again because the stored kevra may have stopped being a stub since m_kevra was
    // set.
    auto current = m_adapter->kevraForLocalID(*m_kevra->descriptor()->localID());
    // A kevra made here and never saved leaves nothing behind.
    if (current && current->descriptor() && current->descriptor()->isLocalStub())
        m_adapter->removeDocumentForKevra(current).subscribe(nullptr, [](const Error&) {});
}

void QVZUIKevraDocument::performCloseOfWindow()
{
    if (m_windowController)
        if (auto window = m_windowController->window(); window && !window->isClosed())
            window->performClose(shared_from_this());
}

// Answers whether the document may close now, and starts whatever stands in the way. For a clean
// document with its browser still open, the first call closes the browser and answers false; a
// later call, once m_isSafeToClose holds, answers true.
void QVZUIKevraDocument::canCloseDocumentWithDelegate(CloseVerdict verdict)
{
    if (!verdict)
        return;
    // Chosen only when nothing is set yet, so a logout already under way is not turned into a
    // plain window close.
    if (m_shutdownAction == QVShutdownActionNone)
        m_shutdownAction = m_services.application && m_services.application->isHandlingTerminate() ? QVShutdownActionTerminate
                                                                                                     : QVShutdownActionCloseWindow;
    if (hasUnsavedChanges()) {
        // Without a stored kevra or a window controller there is nothing to save through, so the
        // changes are dropped and the window closes.
        auto current = m_kevra && m_kevra->descriptor() && m_kevra->descriptor()->localID()
            ? m_adapter->kevraForLocalID(*m_kevra->descriptor()->localID())
            : nullptr;
        // A dirty kevra is saved, even one never saved before (version 0): clearing its changes
        // would lose them, and the window-close cleanup would then delete it as a stub.
        if (current && m_windowController) {
            m_windowController->forceSaveChangesWithCompletionHandler(nullptr);
        } else {
            updateChangeCount(ui::DocumentChange::Cleared);
            performCloseOfWindow();
        }
    } else if (m_isSafeToClose || m_isPreparingDocument) {
        // A plain window close needs no resuming, since the true verdict lets it go on; resuming
        // would call performCloseOfWindow from within the close. Termination and logout have to be
        // continued explicitly.
        if (m_shutdownAction != QVShutdownActionCloseWindow)
            resumeShutdown();
    } else if (m_windowController) {
        m_windowController->closeBrowser();
    }
    // Unsaved changes are checked again because the branch above may have just cleared them. While
    // a save is still pending the answer is false, even if m_isSafeToClose is set.
    verdict(*this, !hasUnsavedChanges() && (m_isSafeToClose || m_isPreparingDocument));
}

void QVZUIKevraDocument::saveWithCompletionHandler(std::function<void()> completion)
{
    if (m_windowController)
        m_windowController->forceSaveChangesWithCompletionHandler(std::move(completion));
}

void QVZUIKevraDocument::resumeShutdown()
{
    // With QVShutdownActionNone nothing was waiting, so nothing is resumed.
    switch (m_shutdownAction) {
    case QVShutdownActionCloseWindow: performCloseOfWindow(); break;
    case QVShutdownActionTerminate:
        if (m_services.application)
            m_services.application->terminate();
        break;
    case QVShutdownActionLogout:
        if (m_services.application)
            m_services.application->continueLogout();
        break;
    default: break;
    }
}

void QVZUIKevraDocument::abortShutdown()
{
    // Only a logout has to be told that the document stays open; the other actions need no call
    // here.
    if (m_shutdownAction == QVShutdownActionLogout && m_services.application)
        m_services.application->abortLogout();
}

void QVZUIKevraDocument::zuiKevraWindowControllerDidResolveConflictByOpeningKevra(QVDezavUradezWindowController&,
    const std::shared_ptr<const QVKevra>& kevra)
{
    if (auto d = delegate())
        d->zuiKevraDocumentDidResolveConflictByOpeningKevra(*this, kevra);
}
