/*
 * Makes a new kevra from a title and a group, and reports the outcome to a delegate. The
 * interactor builds a descriptor from the signed-in account, has the kevra manager create the
 * kevra, then writes the template XML and a default preview into its storage before telling
 * anyone. The router owns the interactor, acts as its delegate and passes both outcomes on to its
 * own delegate. The interactor points back weakly, so a creation under way does not keep the
 * router alive.
 */
#include <app/dashboard/shell/create_kevra_router.h>

#include <app/container/di_container.h>
#include <app/library/descriptor_utils.h>
#include <app/library/kevra.h>
#include <app/library/remote_kevra.h>
#include <app/library/xml_storage_utils.h>
#include <app/library/preview_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/text.h>

namespace {

constexpr const char* kTemplateName = "empty_flash_kevra";
constexpr const char* kTemplateType = "xml";
constexpr const char* kPlaceholderImageName = "thumb_placeholder";
constexpr long kDefaultPreviewType = 0;
constexpr std::int64_t kPrivacyPrivate = 3;
constexpr std::int64_t kPrivacyLocalOnly = 4;
constexpr unsigned kOnlineStateLocalChanges = 1;

} // namespace

// These collaborators are used at different stages of a creation, some only in the completion, so
// a null one is caught here and not halfway through.
QDCreateKevraInteractor::QDCreateKevraInteractor(Collaborators collaborators) : m_collaborators(std::move(collaborators))
{
    KEVRA_ASSERT(m_collaborators.deferredFolderOperationManager, "deferredFolderOperationManager");
    KEVRA_ASSERT(m_collaborators.kevraManager, "kevraManager");
    KEVRA_ASSERT(m_collaborators.loginManager, "loginManager");
    KEVRA_ASSERT(m_collaborators.storageUtils, "storageUtils");
    KEVRA_ASSERT(m_collaborators.thumbnailCache, "thumbnailCache");
}

// Reads the template from the main bundle on each call. The steps are asserted, not reported
// through fail(), because the file ships with the application and its absence is no condition a
// user could cause.
std::string QDCreateKevraInteractor::emptyKevraTemplate()
{
    auto path = platform::foundation::Bundle::main()->pathForResource(kTemplateName, kTemplateType);
    KEVRA_ASSERT(path.has_value(), "the bundle holds empty_flash_kevra.xml");
    auto text = platform::foundation::readFile(*path);
    KEVRA_ASSERT(text.hasValue(), "empty_flash_kevra.xml is readable");
    std::string xml(text->begin(), text->end());
    KEVRA_ASSERT(platform::foundation::isValidUTF8(xml), "empty_flash_kevra.xml is UTF-8");
    return xml;
}

void QDCreateKevraInteractor::fail()
{
    if (auto delegate = this->delegate())
        delegate->interactorDidFailToCreateNewKevra();
}

// Returns before the kevra exists; the outcome comes through the delegate. The checks made before
// the manager is called leave nothing behind when they fail, so they need only fail(), while
// failures in finishCreating() must also remove the kevra.
void QDCreateKevraInteractor::createNewKevraWithTitleIn(const std::string& title, const QDCreateKevraGroup& group)
{
    auto account = m_collaborators.loginManager->userAccount().value();
    if (!account) {
        fail();
        return;
    }
    auto local = QVDescriptorUtils::localDescriptorWithOwnerUserID(account->userID());
    if (!local) {
        fail();
        return;
    }
    // The group decides the privacy value: a local group gives 4, any other group, folders
    // included, gives 3.
    const bool localOnly = group.isLocalKevras();
    // A name missing from the account becomes an empty string, so the same five properties are set
    // for each account.
    auto descriptor = local->modelByUpdatingPropertiesWithDictionary({
        { "ownerFirstName", account->firstName().value_or("") },
        { "ownerLastName", account->lastName().value_or("") },
        { "title", title },
        { "privacy", localOnly ? kPrivacyLocalOnly : kPrivacyPrivate },
        { "xmlSchemaVersion", std::string(kQVKevraXMLSchemaVersionZUI) },
    });
    if (!descriptor) {
        fail();
        return;
    }
    // The new card has a picture before the editor draws the first real one.
    if (descriptor->thumbnailURL())
        if (auto placeholder = platform::ui::Image::named(kPlaceholderImageName))
            m_collaborators.thumbnailCache->setObjectForKeyedSubscript(placeholder, descriptor->thumbnailURL()->absoluteString());

    // The completion runs on the library's queue, maybe after the caller dropped its router:
    // it carries what it needs rather than the interactor.
    std::weak_ptr<QDCreateKevraInteractorDelegate> delegate = m_delegate;
    // An error is only logged in this completion. What decides the outcome is the kevra itself:
    // finishCreating() calls fail() when it is null or has no descriptor.
    m_collaborators.kevraManager->createKevraWithDescriptorReportingFailure(*descriptor,
        [collaborators = m_collaborators, delegate, group](const std::shared_ptr<const QVKevra>& kevra, const std::optional<Error>& error) {
            if (error)
                platform::base::logMessage(platform::base::LogLevel::Error, "the new kevra could not be made: " + error->description());
            // A short-lived interactor with the same collaborators and delegate runs the rest, so
            // finishCreating() and fail() work as usual even if the first interactor is gone. If
            // the router is gone too, the content is still written and only the notification is
            // dropped.
            QDCreateKevraInteractor worker(collaborators);
            worker.m_delegate = delegate;
            worker.finishCreating(kevra, group);
        });
}

// Turns the bare kevra into one that can be opened. The order matters: content first, then preview
// and online state, and only then the delegate, which may open the kevra at once.
void QDCreateKevraInteractor::finishCreating(const std::shared_ptr<const QVKevra>& kevra, const QDCreateKevraGroup& group)
{
    if (!kevra || !kevra->descriptor()) {
        fail();
        return;
    }
    // The IDs below are read from this local copy, which lasts until the method returns.
    const auto descriptor = *kevra->descriptor();
    const auto& storageID = descriptor.storageID();
    if (!storageID) {
        // The manager has already made the kevra by now, so it is taken out of local storage
        // before the failure is reported.
        m_collaborators.kevraManager->removeKevraFromLocalStorageOnly(kevra, true);
        fail();
        return;
    }
    auto written = m_collaborators.storageUtils->xmlStorageUtilsWithStorageID(*storageID)->writeXML(emptyKevraTemplate());
    if (!written) {
        // A kevra without content cannot be opened; it must not stay on the list either.
        m_collaborators.kevraManager->removeKevraFromLocalStorageOnly(kevra, true);
        fail();
        return;
    }
    // A preview that cannot be made does not fail the creation, as the kevra can be opened without
    // it.
    saveDefaultPreviewForStorageID(*storageID);
    const auto& localID = descriptor.localID();
    // A local-only kevra is never compared with the server, so it keeps online state 0.
    if (!group.isLocalKevras() && localID)
        m_collaborators.kevraManager->setOnlineStateForKevraWithLocalID(kOnlineStateLocalChanges, *localID);
    // The delegate gets a copy because the kevra received is const. The copy is given online state
    // 1, matching what the manager was just told, so the receiver does not see the older state;
    // for a local group it is left as it was.
    if (auto delegate = this->delegate()) {
        auto created = kevra->copy();
        if (!group.isLocalKevras())
            created->setOnlineState(kOnlineStateLocalChanges);
        delegate->interactorDidCreateNewKevra(created);
    }
    // Only a folder group with a known local ID leads to a registration. It comes after the
    // delegate call, so the kevra is announced without waiting for the folder.
    if (group.isFolder() && localID)
        m_collaborators.deferredFolderOperationManager->registerKevraWithLocalID(*localID, group.folderUUID());
}

// Stores the placeholder picture as PNG under preview type 0. A missing image or an empty encoding
// ends the method quietly, and nothing is written.
void QDCreateKevraInteractor::saveDefaultPreviewForStorageID(const std::string& storageID)
{
    auto placeholder = platform::ui::Image::named(kPlaceholderImageName);
    if (!placeholder)
        return;
    auto png = placeholder->pngData();
    if (png.empty())
        return;
    m_collaborators.storageUtils->previewStorageUtilsWithStorageID(storageID)->setPreviewContentsForType(png, kDefaultPreviewType);
}

std::shared_ptr<QDCreateKevraRouter> QDCreateKevraRouter::create()
{
    return createWithInteractor(DIContainer::resolveObjectForType<QDCreateKevraInteractor>().as<QDCreateKevraInteractor>());
}

// The interactor needs a shared pointer to the router as its delegate, and none exists while the
// constructor runs. That is why the router is built first and connected afterwards, here and not
// in the constructor.
std::shared_ptr<QDCreateKevraRouter> QDCreateKevraRouter::createWithInteractor(std::shared_ptr<QDCreateKevraInteractor> interactor)
{
    KEVRA_ASSERT(interactor, "interactor");
    std::shared_ptr<QDCreateKevraRouter> router(new QDCreateKevraRouter(std::move(interactor)));
    router->m_interactor->setDelegate(router);
    return router;
}

// Both outcomes are relayed unchanged; if the router's own delegate is gone, the result is dropped
// without a message.
void QDCreateKevraRouter::interactorDidCreateNewKevra(const std::shared_ptr<QVKevra>& kevra)
{
    if (auto delegate = this->delegate())
        delegate->didCreateNewKevra(kevra);
}

void QDCreateKevraRouter::interactorDidFailToCreateNewKevra()
{
    if (auto delegate = this->delegate())
        delegate->didFailToCreateNewKevra();
}
